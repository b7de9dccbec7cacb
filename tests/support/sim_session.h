// A chat process's service session against a running velmora-sim.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/service/service_client.h"
#include "core/service/service_session.h"
#include "sim_process.h"

namespace velmora::testing {

// Finds `sim` through its service home, as the chat finds the real service,
// and synchronises once; the home is the test's own.
inline ServiceSession synced_session(const SimProcess& sim, const std::string& home) {
  ServiceSession session(std::make_unique<ServiceClient>(
      std::vector<std::string>{"status", "network"}, sim.client_options(home)));
  session.sync();
  return session;
}

}  // namespace velmora::testing
