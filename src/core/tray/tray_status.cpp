#include "core/tray/tray_status.h"

#include <array>

#include "core/base/i18n.h"
#include "core/base/json.h"

namespace velmora {

TrayStatusInput read_tray_status(const ServiceSnapshot& snapshot) {
  TrayStatusInput input;
  input.reachable = snapshot.reachable;
  input.awaiting_token = snapshot.awaiting_token;
  input.unreadable = snapshot.unreadable;
  const Json* online = member(snapshot.status, "online");
  input.service_online = !(online != nullptr && online->is_boolean() && !online->get<bool>());
  for (const auto& [id, network] : snapshot.networks) {
    ++input.networks;
    // A missing status reads as "REQUESTING_CONFIGURATION", which is fine.
    const Json* status = member(network, "status");
    if (status != nullptr && status->is_string() &&
        status_needs_attention(status->get_ref<const std::string&>())) {
      ++input.needing_attention;
    }
  }
  return input;
}

bool status_needs_attention(std::string_view network_status) {
  static constexpr std::array<std::string_view, 5> kNeedingAttention = {
      "AUTHENTICATION_REQUIRED", "ACCESS_DENIED", "NOT_FOUND", "PORT_ERROR", "CLIENT_TOO_OLD"};
  for (std::string_view status : kNeedingAttention) {
    if (network_status == status) return true;
  }
  return false;
}

TrayState tray_state(const TrayStatusInput& input) {
  // Unread answers leave nothing to show: as good as no service.
  if (!input.reachable || !input.service_online || input.unreadable) return TrayState::Offline;
  if (input.needing_attention > 0) return TrayState::Attention;
  return TrayState::Normal;
}

std::string tray_title(const TrayStatusInput& input) {
  switch (tray_state(input)) {
    case TrayState::Offline:
      // The icon stays the offline one; the title says what is missing.
      if (input.awaiting_token) {
        // TRANSLATORS: the indicator's title, a tooltip on many panels.
        return _("Velmora: waiting for permission to read the service's token");
      }
      if (input.reachable && input.unreadable) return _(kUnreadableAnswerText);
      // TRANSLATORS: the indicator's title, a tooltip on many panels.
      return _("Velmora: service not reachable");
    case TrayState::Attention: {
      const std::string count = std::to_string(input.needing_attention);
      return fill(P_("Velmora: {} network needs attention", "Velmora: {} networks need attention",
                     input.needing_attention),
                  {count});
    }
    case TrayState::Normal:
      break;
  }
  const std::string count = std::to_string(input.networks);
  return fill(P_("Velmora: online, {} network", "Velmora: online, {} networks", input.networks),
              {count});
}

std::string tray_icon_description(TrayState state) {
  switch (state) {
    case TrayState::Normal:
      // TRANSLATORS: the tray icon's description for screen readers.
      return _("Velmora: online");
    case TrayState::Attention:
      // TRANSLATORS: the tray icon's description for screen readers.
      return _("Velmora: a network needs attention");
    case TrayState::Offline:
      break;
  }
  return _("Velmora: service not reachable");
}

}  // namespace velmora
