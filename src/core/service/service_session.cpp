#include "core/service/service_session.h"

#include "core/service/service_client.h"

namespace velmora {

struct ServiceSession::Impl {
  std::unique_ptr<ServiceClient> client;  // none without a service
  // What the synchronisation found; the client is not asked again.
  bool reachable = false;
  std::string auth_token;
  std::vector<std::pair<std::string, Json>> networks;
  std::string self_address;
};

ServiceSession::ServiceSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServiceSession::ServiceSession(std::unique_ptr<ServiceClient> client)
    : impl_(std::make_unique<Impl>()) {
  impl_->client = std::move(client);
}

ServiceSession ServiceSession::for_application(const std::string& cache_path,
                                               const std::string& executable) {
  return ServiceSession(
      std::make_unique<ServiceClient>(std::vector<std::string>{"status", "network"},
                                      service_client_options(cache_path, executable)));
}

ServiceSession ServiceSession::without_service(std::string self_address,
                                               std::vector<std::pair<std::string, Json>> networks) {
  auto impl = std::make_unique<Impl>();
  impl->self_address = std::move(self_address);
  impl->networks = std::move(networks);
  return ServiceSession(std::move(impl));
}

ServiceSession::ServiceSession(ServiceSession&&) noexcept = default;
ServiceSession& ServiceSession::operator=(ServiceSession&&) noexcept = default;
ServiceSession::~ServiceSession() = default;

void ServiceSession::sync() {
  if (!impl_->client) return;
  ServiceClient& client = *impl_->client;
  client.sync();
  impl_->reachable = client.reachable();
  impl_->auth_token = client.endpoint().auth_token;
  impl_->networks = client.networks();
  impl_->self_address = client.self_address();
}

bool ServiceSession::reachable() const {
  return impl_->reachable;
}

const std::string& ServiceSession::auth_token() const {
  return impl_->auth_token;
}

const std::vector<std::pair<std::string, Json>>& ServiceSession::networks() const {
  return impl_->networks;
}

const std::string& ServiceSession::self_address() const {
  return impl_->self_address;
}

std::optional<Json> ServiceSession::get_json(const std::string& path) const {
  if (!impl_->client) return std::nullopt;
  return impl_->client->http_get_json(path);
}

}  // namespace velmora
