/*
 * Exercises the saved networks file from reading to replacement. Loading turns whatever it cannot
 * accept into an empty object. Saving and forgetting go through a ServiceClient, which reads the
 * file when constructed and holds the map in memory, so each test prepares the file before it
 * makes the client. Writes happen either within the call or on a background thread, which has to
 * be waited for before the file is read.
 */
#include "core/service/saved_networks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/service/service_client.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

TEST(SavedNetworks, LoadAcceptsOnlyOneObject) {
  TempDir dir;
  struct Case {
    std::string content;
    bool loads;
  } cases[] = {
      {R"({"a":{"id":"a"}})", true},
      {" \n{\"a\":1}\n ", true},
      {"[]", false},
      {"42", false},
      {"{} {}", false},
      {"{\"a\":1} x", false},
      {"{", false},
      {"", false},
      {"{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}", true},  // 127 levels
      {"{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", false},
  };
  for (const auto& c : cases) {
    dir.write("cache.json", c.content);
    Json loaded = load_saved_networks(dir.file("cache.json"));
    EXPECT_TRUE(loaded.is_object());
    // Rejected content gives an empty object, so emptiness alone tells the cases apart, and each
    // accepted case needs at least one key. For depth, the outer object plus 126 arrays makes 127
    // levels and loads; one more array makes 128 and does not.
    EXPECT_EQ(!loaded.empty(), c.loads) << c.content.substr(0, 40);
  }
  EXPECT_TRUE(load_saved_networks(dir.file("missing.json")).empty());
}

TEST(SavedNetworks, AnythingButARegularFileIsNoCache) {
  // A FIFO planted at the path would block a plain open forever.
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo.json").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("dir.json"));
  for (const char* name : {"fifo.json", "dir.json"}) {
    // Comparing with an empty object also rules out a null value.
    EXPECT_EQ(load_saved_networks(dir.file(name)), Json::object()) << name;
  }
  EXPECT_EQ(load_saved_networks("/dev/null"), Json::object());
}

TEST(SavedNetworks, SaveForgetAndTheFileFormat) {
  TempDir dir;
  // A hand-written entry of another shape survives later writes.
  dir.write("saved_networks.json", R"({"odd":{"note":"kept"}})");
  ServiceClient::Options options;
  options.cache_path = dir.file("saved_networks.json");
  ServiceClient client({"status", "network"}, options);
  // A new client starts with the flag raised; lowering it here ties the later check to the save.
  client.take_changed();

  const std::string settings = R"({"id":"a1b2c3d4e5f60718","name":"of\"fice"})";
  save_network(client, "a1b2c3d4e5f60718", "of\"fice", settings);
  EXPECT_TRUE(client.changed());
  // The settings are stored as a JSON string, not as a nested object, so their quotes are escaped
  // once more: \" in the text becomes \\\" in the file. Keys come out sorted, which puts the new
  // ID before "odd".
  EXPECT_EQ(
      dir.read("saved_networks.json"),
      R"({"a1b2c3d4e5f60718":{"id":"a1b2c3d4e5f60718","name":"of\"fice","settings":"{\"id\":\"a1b2c3d4e5f60718\",\"name\":\"of\\\"fice\"}"},"odd":{"note":"kept"}})");

  // Saving again replaces; the settings text reads back byte for byte.
  save_network(client, "a1b2c3d4e5f60718", "office", settings);
  // A second client sees only what reached the file, not the first one's memory.
  ServiceClient reloaded({"status"}, options);
  EXPECT_EQ(reloaded.saved_networks["a1b2c3d4e5f60718"]["name"], "office");
  EXPECT_EQ(reloaded.saved_networks["a1b2c3d4e5f60718"]["settings"], settings);

  // Forgetting an unknown ID still rewrites the file and raises the flag.
  std::filesystem::remove(dir.file("saved_networks.json"));
  // With the file removed and the flag lowered, both checks below can pass only through the forget
  // call.
  client.take_changed();
  forget_network(client, "ffffffffffffffff");
  EXPECT_TRUE(client.changed());
  EXPECT_TRUE(dir.exists("saved_networks.json"));
  forget_network(client, "a1b2c3d4e5f60718");
  EXPECT_EQ(dir.read("saved_networks.json"), R"({"odd":{"note":"kept"}})");
}

// The tray's writes leave the caller (and the client's lock) at once; the
// writer thread writes them in order, the newest state of a file last.
TEST(SavedNetworks, WritesInTheBackgroundEndOnTheNewestState) {
  TempDir dir;
  ServiceClient::Options options;
  options.cache_path = dir.file("saved_networks.json");
  // Replaces the client's way of writing, so the saves below only hand over their state.
  options.write_cache = write_saved_networks_in_background;
  ServiceClient client({"status", "network"}, options);
  for (int i = 0; i < 50; ++i) save_network(client, "a1b2c3d4e5f60718", std::to_string(i), "{}");
  forget_network(client, "a1b2c3d4e5f60718");
  save_network(client, "ffffffffffffffff", "last", "{}");
  // Without this wait the read could find an older state, or no file yet.
  wait_for_saved_networks_writes();
  EXPECT_EQ(dir.read("saved_networks.json"),
            R"({"ffffffffffffffff":{"id":"ffffffffffffffff","name":"last","settings":"{}"}})");
  std::size_t entries = 0;  // no temporary left behind
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    entries += !e.path().empty();
  EXPECT_EQ(entries, 1u);
}

TEST(SavedNetworks, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  dir.write("saved_networks.json", R"({"x":{}})");
  // Without write permission on the directory, no file can be created in it or renamed over the
  // old one.
  chmod(dir.path().c_str(), 0500);
  const bool can_write_anyway = access(dir.path().c_str(), W_OK) == 0;  // root ignores modes
  if (!can_write_anyway) {
    EXPECT_FALSE(write_saved_networks(dir.file("saved_networks.json"), Json::object()));
    EXPECT_EQ(dir.read("saved_networks.json"), R"({"x":{}})");
  }
  // Gives write permission back, so that entries can be created and removed here again.
  chmod(dir.path().c_str(), 0700);
  // A write into a missing directory fails quietly; the map stays changed.
  ServiceClient::Options options;
  options.cache_path = dir.file("missing/saved_networks.json");
  ServiceClient client({"status"}, options);
  save_network(client, "a1b2c3d4e5f60718", "n", "");
  // The cache path does not exist, so the map began empty and its one entry is the network just
  // saved.
  EXPECT_EQ(client.saved_networks.size(), 1u);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    entries += !e.path().empty();
  // The single entry is the saved_networks.json written at the start: the failed save did not
  // create the missing directory either.
  EXPECT_EQ(entries, 1u);
}

TEST(SavedNetworks, ReplacementKeepsPermissionBits) {
  TempDir dir;
  dir.write("saved_networks.json", "{}");
  // 0640 differs from both the 0600 of a typical temporary file and the 0644 of a usual umask, so
  // a replacement that kept its own mode would show.
  chmod(dir.file("saved_networks.json").c_str(), 0640);
  ASSERT_TRUE(write_saved_networks(dir.file("saved_networks.json"), Json{{"a", 1}}));
  struct stat st {};
  ASSERT_EQ(stat(dir.file("saved_networks.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.read("saved_networks.json"), R"({"a":1})");
}

}  // namespace
}  // namespace velmora
