#include "core/tray/token_permission.h"

namespace velmora {

bool take_token_permission_notice(Mutexed<ServiceClient>& client) {
  return client.lock()->escalation.take_notice();
}

void ask_for_token_permission_again(Mutexed<ServiceClient>& client) {
  auto guard = client.lock();
  guard->escalation.ask_again(guard->options().now());
}

}  // namespace velmora
