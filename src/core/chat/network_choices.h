// The entries of the chat window's network combo, built from the networks
// the service reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base/i18n.h"
#include "core/base/json.h"

namespace velmora {

// One entry of the network combo: the network ID and its label.
using NetworkChoice = std::pair<std::string, std::string>;

// The only combo item when no network is joined.
inline constexpr char kNoNetworksItem[] = N_("No networks joined");  // translated where shown

// One choice per network, in the order given: "name (id)", with " — status"
// added unless the status is empty or "OK"; the name falls back to the ID.
std::vector<NetworkChoice> network_choices_from(
    const std::vector<std::pair<std::string, Json>>& networks);

// The combo item of a label: "network" when the label holds a NUL.
std::string network_combo_item(const std::string& label);

}  // namespace velmora
