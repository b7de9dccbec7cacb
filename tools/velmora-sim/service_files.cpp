/*
 * Publishes the token and port as small files that local clients can read at any moment.
 * write_service_files creates the directory and hands each file to replace_file, which fills a
 * temporary neighbour and renames it over the target. Failures along the way surface as exceptions
 * that name the path.
 */
#include "service_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace velmora_sim {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads errno, so call it directly after the failing system call, before anything else can change
// the value.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void replace_file(const std::filesystem::path& path, const std::string& content, mode_t mode) {
  std::filesystem::path temp = path;
  // The temporary file sits in the target's directory because rename replaces atomically only
  // within one filesystem.
  temp += ".tmp" + std::to_string(::getpid());
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) fail("cannot create", temp);
  // The umask must not widen or narrow what the service means to grant.
  if (::fchmod(fd.get(), mode) != 0) fail("cannot set the mode of", temp);
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write", temp);
    written += static_cast<std::size_t>(n);
  }
  // release comes first so that the destructor does not close the same descriptor again, even when
  // this close reports an error.
  if (::close(fd.release()) != 0) fail("cannot write", temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace", path);
}

}  // namespace

std::string random_token() {
  static constexpr char ALPHABET[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  // The array counts its terminating null, 63 in all, and the upper bound is inclusive: 61 is the
  // index of the last character.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
  std::string token;
  for (int i = 0; i < 24; ++i) token += ALPHABET[pick(device)];
  return token;
}

void write_service_files(const std::filesystem::path& dir, const std::string& token,
                         std::uint16_t port) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
  replace_file(dir / "authtoken.secret", token + "\n", 0600);
  replace_file(dir / "velmora.port", std::to_string(port) + "\n", 0644);
}

}  // namespace velmora_sim
