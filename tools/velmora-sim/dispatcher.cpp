#include "dispatcher.h"

namespace velmora_sim {

namespace {

constexpr std::string_view CONTROL_PREFIX = "_sim/";

}  // namespace

Dispatcher::Dispatcher(std::string token, ServiceState state, RequestLog log,
                       std::shared_ptr<HubServer> hub)
    : token_(std::move(token)),
      state_(std::move(state)),
      log_(std::move(log)),
      hub_(std::move(hub)) {}

HttpResponse Dispatcher::handle(const HttpRequest& request, const Now& now) {
  // The path is the target minus its leading "/", taken as is: no decoding,
  // no dot segments resolved, the query (if any) is part of it.
  std::string path = request.target;
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  const bool auth_ok = request.auth && *request.auth == token_;

  if (path.rfind(CONTROL_PREFIX, 0) == 0) {
    if (!auth_ok) return empty_response(401);
    return handle_control(request.method, path.substr(CONTROL_PREFIX.size()), request.body);
  }

  HttpResponse response;
  if (!auth_ok || reject_all_) {
    response = empty_response(401);
  } else {
    response = answer(request.method, path, request.body, now);
  }
  log_.record({request.method, path, request.body, auth_ok, response.hang ? 0 : response.status});
  // The state changed at once; only the answer waits, like a busy service's.
  response.delay = answer_delay_;
  return response;
}

HttpResponse Dispatcher::answer(const std::string& method, const std::string& path,
                                const std::string& body, const Now& now) {
  if (auto canned = overrides_.take(method, path)) return *canned;
  return state_.handle(method, path, body, now);
}

}  // namespace velmora_sim
