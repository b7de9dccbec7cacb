// Runs velmora-sim on a free loopback port with its token and port files in
// a temporary service home, and talks to its control API.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string>

#include "core/base/process.h"
#include "core/service/http_transport.h"
#include "core/service/service_client.h"
#include "temp_dir.h"

namespace velmora::testing {

// The constructor spawns the child, blocks until the first line of its output has arrived and
// takes the port from that line, then reads the token from the service home. When the spawn fails
// it returns early with port_ still 0, so check running() before calling control().
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> extra_args = {}) {
    std::vector<std::string> args{"--port", "0", "--service-home", service_home_.path()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    SpawnResult started =
        spawn_child({VELMORA_SIM_PATH, args, Stdio::Null, Stdio::Pipe, Stdio::Inherit});
    if (!started.child) return;
    pid_ = started.child->pid;
    out_ = std::move(started.child->out);
    std::string line;
    // Reading one byte at a time consumes nothing beyond the newline. End of output also ends the
    // loop, with whatever was read so far.
    char c;
    while (::read(out_.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    auto colon = line.rfind(':');
    if (line.find("listening on") != std::string::npos && colon != std::string::npos) {
      port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
    }
    token_ = service_home_.read("authtoken.secret");
    while (!token_.empty() && (token_.back() == '\n' || token_.back() == ' ')) token_.pop_back();
  }
  ~SimProcess() { stop(); }

  // Waiting after the signal reaps the child. Resetting pid_ makes a second call do nothing, so a
  // test may stop the sim early and still let the destructor run.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait_child(pid_);
      pid_ = -1;
    }
  }

  // Tells whether a port was read at start; stop() leaves port_ as it is.
  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& service_home() const { return service_home_.path(); }

  HttpResponse control(HttpMethod method, const std::string& path,
                       const std::string& body = "") const {
    return http_exchange(method, "http://127.0.0.1:" + std::to_string(port_) + "/" + path, token_,
                         service_home(), &body);
  }
  void override_answer(const Json& rule) const {
    control(HttpMethod::Post, "_sim/override", rule.dump());
  }
  void clear_overrides() const { control(HttpMethod::Delete, "_sim/override"); }
  Json requests() const { return *parse_json(control(HttpMethod::Get, "_sim/requests").body); }
  void clear_requests() const { control(HttpMethod::Delete, "_sim/requests"); }

  // A client that finds this sim through its service home, as the tray
  // finds the real service; the home is the test's own.
  ServiceClient::Options client_options(const std::string& home) const {
    ServiceClient::Options o;
    o.discovery.service_home = service_home_.path();
    o.home = [home] { return std::optional<std::string>(home); };
    return o;
  }

 private:
  // Members are destroyed after the destructor body has run stop(), so this object outlives the
  // child that uses its path.
  TempDir service_home_;
  pid_t pid_ = -1;
  UniqueFd out_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace velmora::testing
