#include "core/chat/network_choices.h"

#include "core/base/bidi_isolation.h"

namespace velmora {

std::vector<NetworkChoice> network_choices_from(
    const std::vector<std::pair<std::string, Json>>& networks) {
  std::vector<NetworkChoice> choices;
  choices.reserve(networks.size());
  for (const auto& [id, network] : networks) {
    std::string name = string_member(network, "name");
    if (name.empty()) name = id;
    const std::string status = string_member(network, "status");
    // Each of the service's texts is isolated on its own within the label.
    std::string label = isolate_direction(name) + " (" + isolate_direction(id) + ")";
    if (!status.empty() && status != "OK") label += " — " + isolate_direction(status);
    choices.emplace_back(id, std::move(label));
  }
  return choices;
}

std::string network_combo_item(const std::string& label) {
  // TRANSLATORS: a network combo item whose name cannot be shown.
  return label.find('\0') == std::string::npos ? label : _("network");
}

}  // namespace velmora
