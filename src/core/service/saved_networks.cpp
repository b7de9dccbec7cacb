#include "core/service/saved_networks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/base/background_queue.h"
#include "core/base/process.h"
#include "core/base/unique_fd.h"
#include "core/service/service_client.h"

namespace velmora {

namespace {

// The cache's whole content, when it is a regular file. Opening never blocks
// (a FIFO planted at the path, in the shared /tmp fallback say, would hang a
// plain open); anything but a regular file counts as no cache.
std::optional<std::string> read_cache_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

Json load_saved_networks(const std::string& path) {
  const std::optional<std::string> content = read_cache_file(path);
  if (!content) return Json::object();
  auto parsed = parse_json(*content, kCacheMaxDepth);
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

bool write_saved_networks(const std::string& path, const Json& saved) {
  const std::string text = dump_compact(saved);
  static std::atomic<unsigned> counter{0};
  const std::string tmp =
      path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);

  // A new file gets 0666 as reduced by the umask, like a plain create would;
  // an existing file keeps its permission bits across the replacement.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return false;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    fchmod(fd.get(), old.st_mode & 07777);
  bool ok = write_all(fd.get(), text.data(), text.size()) && ::fsync(fd.get()) == 0;
  fd.reset();
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

namespace {

BackgroundQueue& writer() {
  // Never destroyed: its thread may outlive static destruction.
  static auto* queue = new BackgroundQueue(16, "velmora-write");
  return *queue;
}

void publish(ServiceClient& client) {
  const ServiceClient::Options& options = client.options();
  if (!options.cache_path.empty()) {
    if (options.write_cache) {
      options.write_cache(options.cache_path, client.saved_networks);
    } else {
      write_saved_networks(options.cache_path, client.saved_networks);
    }
  }
  client.raise_changed();
}

}  // namespace

void write_saved_networks_in_background(const std::string& path, Json saved) {
  auto state = std::make_shared<Json>(std::move(saved));
  writer().queue({[path, state] { write_saved_networks(path, *state); }, nullptr, path});
}

void wait_for_saved_networks_writes() {
  writer().wait_idle();
}

void save_network(ServiceClient& client, const std::string& id, const std::string& name,
                  const std::string& settings) {
  client.saved_networks[id] = Json{{"id", id}, {"name", name}, {"settings", settings}};
  publish(client);
}

void forget_network(ServiceClient& client, const std::string& id) {
  client.saved_networks.erase(id);
  publish(client);
}

}  // namespace velmora
