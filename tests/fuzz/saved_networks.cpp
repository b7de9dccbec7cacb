// The saved-networks cache loader: the input is the cache file's content,
// loaded as a client with that cache path loads it; then Save and Forget
// write the file again and what they wrote loads back the same.
#include "core/service/saved_networks.h"

#include <string>

#include "core/base/change_hash.h"
#include "core/base/json.h"
#include "core/service/service_client.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static const std::string path = fuzz::scratch_dir() + "/saved_networks.json";
  const std::string_view content = fuzz::as_text(data, size);
  fuzz::write_file(path, content);

  const Json loaded = load_saved_networks(path);
  FUZZ_CHECK(loaded.is_object());
  const std::optional<Json> parsed = parse_json(content, kCacheMaxDepth);
  if (parsed && parsed->is_object()) {
    FUZZ_CHECK(hash_result(loaded) == hash_result(*parsed));
  } else {
    FUZZ_CHECK(loaded.empty());
  }

  ServiceClient::Options options;
  options.cache_path = path;
  options.on_budget_spent = [] {};
  ServiceClient client({"status", "network"}, options);
  FUZZ_CHECK(hash_result(client.saved_networks) == hash_result(loaded));

  save_network(client, "a1b2c3d4e5f60718", "office", R"({"id":"a1b2c3d4e5f60718"})");
  FUZZ_CHECK(hash_result(load_saved_networks(path)) == hash_result(client.saved_networks));
  forget_network(client, "a1b2c3d4e5f60718");
  const Json after = load_saved_networks(path);
  FUZZ_CHECK(hash_result(after) == hash_result(client.saved_networks));
  FUZZ_CHECK(member(after, "a1b2c3d4e5f60718") == nullptr);
  return 0;
}
