// The node's state at a glance, as the tray's icon and title show it: offline
// while the service cannot be used, attention while a joined network needs the
// user, normal otherwise. Pure: decided from a summary of a snapshot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/i18n.h"
#include "core/service/service_snapshot.h"

namespace velmora {

// What the menu and the title say while the service answers with nothing
// that can be read and nothing good was read before (one text for both).
// clang-format off
// TRANSLATORS: the indicator's title (a tooltip on many panels) and a row of
// the menu, while the service's answers are too large, cut off or garbled.
inline constexpr char kUnreadableAnswerText[] = N_("Velmora: the service's answer could not be read");
// clang-format on

enum class TrayState { Normal, Attention, Offline };

// What the decision needs of the service's state: the small summary the
// loop keeps once a snapshot is let go.
struct TrayStatusInput {
  // The client is configured and its last synchronisation reached the
  // service (false too while the token is unknown or was rejected).
  bool reachable = false;
  // No token, and the tray waits for the user's permission to read one.
  bool awaiting_token = false;
  // The service answers, but some polled resource never with anything that
  // could be read.
  bool unreadable = false;
  // False only when the service's status reports "online" as false.
  bool service_online = true;
  // Joined networks (the "network" elements that are objects with a string
  // "id"), and how many of them are in a state that needs the user.
  std::size_t networks = 0;
  std::size_t needing_attention = 0;
};

// No network object is copied.
TrayStatusInput read_tray_status(const ServiceSnapshot& snapshot);

// AUTHENTICATION_REQUIRED, ACCESS_DENIED, NOT_FOUND, PORT_ERROR, CLIENT_TOO_OLD.
bool status_needs_attention(std::string_view network_status);

TrayState tray_state(const TrayStatusInput& input);

// One line for the indicator's title (shown by several panels as the
// tooltip): "Velmora: online, N networks", "Velmora: N networks need
// attention" or "Velmora: service not reachable" (or, while the token is
// awaited, "Velmora: waiting for permission to read the service's token";
// while no answer could be read, kUnreadableAnswerText),
// the templates as they stand whatever N is.
std::string tray_title(const TrayStatusInput& input);

// What screen readers say of the icon of `state` (the indicator exports it
// with the icon): "Velmora: online", "Velmora: a network needs attention",
// "Velmora: service not reachable".
std::string tray_icon_description(TrayState state);

}  // namespace velmora
