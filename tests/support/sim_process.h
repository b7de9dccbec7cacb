// Runs velmora-sim on free loopback ports (the API's and the message hub's)
// with its token and port files in a temporary service home, and talks to its
// control API.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string>

#include "core/base/process.h"
#include "core/service/http_transport.h"
#include "core/service/service_client.h"
#include "temp_dir.h"

namespace velmora::testing {

class SimProcess {
 public:
  // `extra_args` come last, so they may override the ports.
  explicit SimProcess(std::vector<std::string> extra_args = {}) {
    std::vector<std::string> args{
        "--port", "0", "--hub-port", "0", "--service-home", service_home_.path()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    SpawnResult started =
        spawn_child({VELMORA_SIM_PATH, args, Stdio::Null, Stdio::Pipe, Stdio::Inherit});
    if (!started.child) return;
    pid_ = started.child->pid;
    out_ = std::move(started.child->out);
    // "velmora-sim listening on 127.0.0.1:PORT", then the same with "hub".
    port_ = read_port("velmora-sim listening on ");
    if (port_ != 0) hub_port_ = read_port("velmora-sim hub listening on ");
    token_ = service_home_.read("authtoken.secret");
    while (!token_.empty() && (token_.back() == '\n' || token_.back() == ' ')) token_.pop_back();
  }
  ~SimProcess() { stop(); }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait_child(pid_);
      pid_ = -1;
    }
  }

  bool running() const { return port_ != 0 && hub_port_ != 0; }
  std::uint16_t port() const { return port_; }
  std::uint16_t hub_port() const { return hub_port_; }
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
  // Such a client of the tray's two paths, not yet synchronised.
  ServiceClient client(const std::string& home) const {
    return ServiceClient({"status", "network"}, client_options(home));
  }
  // Such a client after its first synchronisation.
  ServiceClient synced_client(const std::string& home) const {
    ServiceClient c = client(home);
    c.sync();
    return c;
  }

 private:
  // The port at the end of the next line of output, when the line starts
  // with `prefix`; 0 otherwise.
  std::uint16_t read_port(const std::string& prefix) {
    std::string line;
    char c;
    while (::read(out_.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    auto colon = line.rfind(':');
    if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  }

  TempDir service_home_;
  pid_t pid_ = -1;
  UniqueFd out_;
  std::uint16_t port_ = 0;
  std::uint16_t hub_port_ = 0;
  std::string token_;
};

}  // namespace velmora::testing
