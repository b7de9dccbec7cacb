// Time to compose the tray menu per network, at 10, 100 and 1,000 networks
// each with 10 addresses and 20 routes: the "per_network" counter must stay
// flat as the count grows (composition is linear). The menu is composed in
// the locale the bench runs in: LANG=de_DE.UTF-8 with
// VELMORA_LOCALEDIR=BUILD/locale times the translated menu.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/base/i18n.h"
#include "core/service/service_snapshot.h"
#include "core/tray/compose_menu.h"

namespace velmora {
namespace {

// Before the first benchmark runs (the library's main runs them).
const bool kTranslationsReady = (init_translations("/usr/share/locale"), true);

Json make_network(int index) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", index * 7919);
  Json addresses = Json::array();
  for (int a = 0; a < 10; ++a) {
    addresses.push_back("10." + std::to_string(index % 250) + "." + std::to_string(a) + ".5/24");
  }
  Json routes = Json::array();
  for (int r = 0; r < 20; ++r) {
    Json route{{"target", "10." + std::to_string(r) + ".0.0/16"}};
    route["via"] = r % 3 == 0 ? Json(nullptr) : Json("10.1.1." + std::to_string(r));
    routes.push_back(route);
  }
  const bool needs_login = index % 5 == 0;
  return Json{{"id", id},
              {"name", "network " + std::to_string(index)},
              {"status", needs_login ? "AUTHENTICATION_REQUIRED" : "OK"},
              {"authenticationURL", "https://login.example/" + std::to_string(index)},
              {"authenticationExpiryTime", 1741356309000 + index},
              {"allowManaged", true},
              {"allowDNS", index % 2 == 0},
              {"mac", "02:aa:bb:cc:dd:ee"},
              {"portDeviceName", "vmr" + std::to_string(index)},
              {"type", "PRIVATE"},
              {"dns", {{"domain", "corp.example"}}},
              {"assignedAddresses", addresses},
              {"routes", routes}};
}

ServiceSnapshot make_snapshot(int networks) {
  ServiceSnapshot snapshot;
  snapshot.configured = snapshot.reachable = snapshot.has_token = true;
  Json results = Json::object();
  results["status"] = Json{{"address", "abcdef0123"}, {"version", "1.2.3"}};
  Json list = Json::array();
  for (int i = 0; i < networks; ++i) list.push_back(make_network(i));
  results["network"] = std::move(list);
  take_answers(snapshot, std::move(results));
  for (int i = 0; i < networks / 10; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016x", 0xf0000000 + i);
    snapshot.saved_networks[id] = Json{{"id", id}, {"name", "saved"}, {"settings", "{}"}};
  }
  return snapshot;
}

void BM_ComposeMenu(benchmark::State& state) {
  const int networks = static_cast<int>(state.range(0));
  const ServiceSnapshot snapshot = make_snapshot(networks);
  for (auto _ : state) {
    std::vector<TrayMenuItem> rows = compose_menu(snapshot);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["per_network"] = benchmark::Counter(
      networks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ComposeMenu)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
