// The HTTP answer → sync path: each record of the input is one answer to one
// polled path, handed over as the transport does (body repaired to UTF-8,
// none above 399), read (parsed, hashed) and applied to a client as a
// synchronisation does; then the client's reads run over what it stored.
//
// Input: records cut at each 0x01 byte. A record's first byte picks the path
// (bits 0-1: status, network, peer, an unpolled path) and the HTTP status
// (bits 2-4: 200 five times in eight, else 0, 401, 503); the rest is the
// body. Nothing limits the nesting.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/change_hash.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/service/service_client.h"
#include "fuzz_support.h"

namespace velmora {
namespace {

const std::string kPaths[] = {"status", "network", "peer", "unpolled"};
constexpr std::uint16_t kStatuses[] = {200, 200, 200, 0, 200, 401, 200, 503};

std::uint64_t stored_hash(const ServiceClient& client, const std::string& path) {
  const Json* stored = member(client.results, path);
  return stored == nullptr ? hash_result(Json(nullptr)) : hash_result(*stored);
}

// One answer, as sync hands it over. False when the retry budget is spent
// (sync then ends the process and applies nothing more).
bool apply_record(ServiceClient& client, std::string_view record) {
  const auto selector = static_cast<unsigned char>(record.empty() ? 0 : record.front());
  if (!record.empty()) record.remove_prefix(1);
  const std::string& path = kPaths[selector & 3];
  const std::uint16_t status = kStatuses[(selector >> 2) & 7];

  HttpResponse response{status, status < 400 ? repair_utf8(record) : std::string()};
  PathAnswer answer = read_path_answer(response);
  FUZZ_CHECK(answer.status == status);
  // A 200 that is not JSON is unreadable: never stored.
  const bool unreadable = answer.unreadable;
  FUZZ_CHECK(unreadable == (status == 200 && !parse_json(response.body)));
  if (status == 200 && !unreadable) {
    FUZZ_CHECK(answer.hash == hash_result(answer.value));
  } else {
    FUZZ_CHECK(answer.value.is_null());
  }

  const std::string token = client.auth_token;
  const std::int64_t retries = client.retries_left;
  const auto recorded = client.result_hashes.find(path);
  const std::uint64_t old_hash = recorded == client.result_hashes.end() ? 0 : recorded->second;
  const std::uint64_t new_hash = answer.hash;
  const bool had_good = recorded != client.result_hashes.end();
  const bool was_unread = client.unread_paths.contains(path);
  const std::uint64_t shown_hash = stored_hash(client, path);
  client.take_changed();
  const bool spent = client.apply_answer(path, std::move(answer));

  FUZZ_CHECK(client.online == (status == 200));
  if (unreadable) {
    // The last good answer stays; before one, the path is marked unread.
    FUZZ_CHECK(!spent && client.auth_token == token);
    FUZZ_CHECK(stored_hash(client, path) == shown_hash);
    FUZZ_CHECK(client.unread_paths.contains(path) == !had_good);
    FUZZ_CHECK(client.changed() == (!had_good && !was_unread));
  } else if (status == 200) {
    FUZZ_CHECK(!spent);
    FUZZ_CHECK(client.result_hashes.at(path) == new_hash);
    // What is stored always hashes to what is recorded for it.
    FUZZ_CHECK(stored_hash(client, path) == new_hash);
    FUZZ_CHECK(!client.unread_paths.contains(path));
    FUZZ_CHECK(client.changed() == (new_hash != old_hash || was_unread));
    FUZZ_CHECK(client.auth_token == token);
  } else if (status == 0) {
    FUZZ_CHECK(!spent && client.auth_token == token && !client.changed());
  } else {
    FUZZ_CHECK(spent == (retries == 0));
    if (spent) {
      FUZZ_CHECK(client.auth_token == token);
      return false;
    }
    FUZZ_CHECK(client.auth_token.empty() && client.port == 0);
    // The next round searches again and finds the token, one retry fewer.
    --client.retries_left;
    client.auth_token = "token";
    client.port = 9993;
  }
  return true;
}

void check_reads(const ServiceClient& client) {
  // networks(): the array's objects with a string ID, copied, in ID order.
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  if (const Json* list = member(client.results, "network"); list != nullptr && list->is_array()) {
    for (const Json& element : *list) {
      const Json* id = member(element, "id");
      if (id != nullptr && id->is_string()) {
        expected.emplace_back(id->get<std::string>(), hash_result(element));
      }
    }
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto networks = client.networks();
  FUZZ_CHECK(networks.size() == expected.size());
  for (std::size_t i = 0; i < networks.size(); ++i) {
    FUZZ_CHECK(networks[i].first == expected[i].first);
    FUZZ_CHECK(hash_result(networks[i].second) == expected[i].second);
  }

  const Json address = client.with("status", "address");
  FUZZ_CHECK(!address.is_object());
  const std::string self = client.self_address();
  FUZZ_CHECK(self == (address.is_string() ? fuzz::lower_keeping_nuls(address.get<std::string>())
                                          : std::string()));
  FUZZ_CHECK(!client.with("status", "version").is_object());

  // The stored state survives the compact writer whole.
  const std::optional<Json> back = parse_json(dump_compact(client.results));
  FUZZ_CHECK(back.has_value() && hash_result(*back) == hash_result(client.results));
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  ServiceClient::Options options;
  options.on_budget_spent = [] { FUZZ_CHECK(!"apply_answer never runs on_budget_spent"); };
  ServiceClient client({"status", "network", "peer"}, options);
  client.auth_token = "token";
  client.port = 9993;

  std::string_view input = fuzz::as_text(data, size);
  for (;;) {
    const std::size_t cut = input.find('\x01');
    if (!apply_record(client, input.substr(0, cut))) break;
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  check_reads(client);
  return 0;
}
