#include "core/service/service_snapshot.h"

#include <algorithm>

#include "core/base/text.h"

namespace velmora {

Json status_value(const ServiceSnapshot& snapshot, const std::string& name) {
  const Json* value = member(snapshot.status, name);
  if (value == nullptr || value->is_object()) return nullptr;
  return copy_json(*value);
}

void take_answers(ServiceSnapshot& snapshot, Json results) {
  if (!results.is_object()) results = Json::object();
  if (auto status = results.find("status"); status != results.end()) {
    snapshot.status = std::move(*status);
  }
  snapshot.networks.clear();
  if (auto network = results.find("network"); network != results.end() && network->is_array()) {
    snapshot.networks.reserve(network->size());
    for (Json& element : *network) {
      const Json* id = member(element, "id");
      if (id == nullptr || !id->is_string()) continue;
      std::string key = id->get<std::string>();
      snapshot.networks.emplace_back(std::move(key), std::move(element));
    }
    std::stable_sort(snapshot.networks.begin(), snapshot.networks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const Json address = status_value(snapshot, "address");
  snapshot.self_address = address.is_string() ? utf8_lower(address.get<std::string>()) : "";
}

void LatestSnapshot::publish(SnapshotPtr snapshot) {
  {
    std::lock_guard lock(mutex_);
    latest_ = std::move(snapshot);
  }
  if (wake_) wake_();
}

SnapshotPtr LatestSnapshot::take() {
  std::lock_guard lock(mutex_);
  if (latest_) taken_ = latest_->number;
  return std::move(latest_);
}

std::uint64_t LatestSnapshot::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

}  // namespace velmora
