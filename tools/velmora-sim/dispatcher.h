// Routes each request: the auth check, the test control API under "_sim/"
// (the message hub's under "_sim/hub/"), rejection of every request, canned
// overrides, then the service's own answers; and records every request of
// the local API.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "http_types.h"
#include "hub_server.h"
#include "overrides.h"
#include "request_log.h"
#include "service_state.h"

namespace velmora_sim {

class Dispatcher {
 public:
  Dispatcher(std::string token, ServiceState state, RequestLog log, std::shared_ptr<HubServer> hub);

  HttpResponse handle(const HttpRequest& request, const Now& now);

 private:
  // The test control API; `path` is what follows "_sim/".
  HttpResponse handle_control(const std::string& method, const std::string& path,
                              const std::string& body);
  // The hub's part of it; `path` is what follows "_sim/hub/".
  HttpResponse handle_hub_control(const std::string& method, const std::string& path,
                                  const std::optional<Json>& body);
  HttpResponse answer(const std::string& method, const std::string& path, const std::string& body,
                      const Now& now);

  std::string token_;
  ServiceState state_;
  Overrides overrides_;
  RequestLog log_;
  std::shared_ptr<HubServer> hub_;
  bool reject_all_ = false;                    // as if the token had been rotated
  std::chrono::milliseconds answer_delay_{0};  // how long each API answer is held back
};

}  // namespace velmora_sim
