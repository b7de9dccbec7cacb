// Telling the user that the tray stopped asking for the right to read the
// service's token (the password dialog was dismissed, or no authentication
// agent came up in time), and asking again when the user wants it.
#pragma once

#include "core/base/i18n.h"
#include "core/service/service_client.h"

namespace velmora {

// The notification's body and its action's label, translated where shown.
// clang-format off
inline constexpr char kTokenPermissionBody[] = N_("Velmora UI needs your permission to read the Velmora service's access token. Until you give it, the menu cannot show the service.");
inline constexpr char kTokenPermissionAction[] = N_("Try Again");
// clang-format on

// True once after each time the client stopped asking by itself.
bool take_token_permission_notice(Mutexed<ServiceClient>& client);

// The next configuration asks once more (the worker retries configuration
// every tick while the service is not reachable).
void ask_for_token_permission_again(Mutexed<ServiceClient>& client);

}  // namespace velmora
