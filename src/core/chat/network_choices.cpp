#include "core/chat/network_choices.h"

namespace velmora {

std::vector<NetworkChoice> network_choices_from(
    const std::vector<std::pair<std::string, Json>>& networks) {
  std::vector<NetworkChoice> choices;
  choices.reserve(networks.size());
  for (const auto& [id, network] : networks) {
    std::string name = string_member(network, "name");
    if (name.empty()) name = id;
    const std::string status = string_member(network, "status");
    std::string label = name + " (" + id + ")";
    if (!status.empty() && status != "OK") label += " — " + status;
    choices.emplace_back(id, std::move(label));
  }
  return choices;
}

std::string network_combo_item(const std::string& label) {
  // TRANSLATORS: a network combo item whose name cannot be shown.
  return label.find('\0') == std::string::npos ? label : _("network");
}

}  // namespace velmora
