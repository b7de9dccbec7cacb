// velmora-sim: a stand-in for the local Velmora service, for development,
// demos and tests. It answers the local HTTP API on 127.0.0.1 as the service
// does, from a named scenario, serves the service's message hub over a
// WebSocket, and offers a control API under "_sim/".
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <exception>
#include <iostream>
#include <memory>

#include "dispatcher.h"
#include "http_server.h"
#include "hub_server.h"
#include "options.h"
#include "scenario.h"
#include "service_files.h"

using namespace velmora_sim;

namespace {

int run(const Options& options) {
  const std::string token = options.token.value_or(random_token());
  Scenario scenario = make_scenario(options.scenario, now().epoch_ms);
  HubState hub_state(token, scenario.hub_contact);

  boost::asio::io_context io;
  std::shared_ptr<Dispatcher> dispatcher;
  HttpServer server(io, options.port, [&dispatcher](const HttpRequest& request) {
    return dispatcher->handle(request, now());
  });
  auto hub = std::make_shared<HubServer>(io, options.hub_port, std::move(hub_state));
  dispatcher = std::make_shared<Dispatcher>(
      token, ServiceState(std::move(scenario), options.join_delay, hub->port()),
      RequestLog(options.log_file), hub);
  if (options.service_home) write_service_files(*options.service_home, token, server.port());

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  server.start();
  hub->start();
  // The line that tells a caller the service is ready, with its port; it
  // comes first. The hub's port follows on the next line.
  std::cout << "velmora-sim listening on 127.0.0.1:" << server.port() << "\n"
            << "velmora-sim hub listening on 127.0.0.1:" << hub->port() << std::endl;
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  Options options;
  try {
    options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "velmora-sim: " << e.what() << "\n" << USAGE;
    return 2;
  }
  if (options.help) {
    std::cout << USAGE;
    return 0;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::cerr << "velmora-sim: " << e.what() << "\n";
    return 1;
  }
}
