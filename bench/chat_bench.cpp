// Time per item of the two chat texts that grow with the data: the contact
// search over 100, 1,000 and 10,000 contacts, and the conversation text of
// 100, 1,000 and 10,000 messages. The "per_contact" and "per_message"
// counters must stay flat as the count grows (both are linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/chat/chat_state.h"
#include "core/chat/chat_texts.h"

namespace velmora {
namespace {

std::vector<PeerEntry> make_contacts(int count) {
  static const char* const states[] = {"DIRECT", "RELAY", "OFFLINE"};
  std::vector<PeerEntry> peers;
  peers.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char address[11];
    std::snprintf(address, sizeof address, "%010x", i * 7919);
    const std::string latency = i % 4 == 0 ? "—" : std::to_string(i % 300) + "ms";
    peers.push_back({address, "Contact Ünal " + std::to_string(i),
                     std::string(address) + " · LEAF · " + latency + " · " + states[i % 3]});
  }
  return peers;
}

Thread make_thread(int count) {
  Thread thread;
  for (int i = 0; i < count; ++i) {
    thread.push_back({i % 2 == 0 ? "Alice" : "7e3a9c51d2",
                      "message number " + std::to_string(i) + " with a few words in it",
                      1'700'000'000'000 + i * 61'000LL});
  }
  return thread;
}

void BM_FilterPeers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<PeerEntry> peers = make_contacts(count);
  for (auto _ : state) {
    // A query that matches a third of the contacts, by their state word.
    std::vector<PeerEntry> kept = filter_peers(peers, "  relay ");
    benchmark::DoNotOptimize(kept);
  }
  state.counters["per_contact"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ThreadText(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Thread thread = make_thread(count);
  for (auto _ : state) {
    std::string text = thread_text(thread);
    benchmark::DoNotOptimize(text);
  }
  state.counters["per_message"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FilterPeers)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreadText)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora
