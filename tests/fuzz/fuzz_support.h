// What the fuzz targets share: a failed check that libFuzzer reports as a
// crash, inputs made of parts, and a scratch directory that lives as long
// as the fuzzing process.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"

namespace velmora::fuzz {

// Aborts with the failed condition, so the input is kept as a crash.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each 0x01 byte (a byte no JSON text holds), into at most
// `count` parts; missing parts are empty.
inline std::vector<std::string_view> parts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const std::size_t cut = input.find('\x01');
    if (cut == std::string_view::npos) break;
    out.push_back(input.substr(0, cut));
    input.remove_prefix(cut + 1);
  }
  out.push_back(input);
  out.resize(count);
  return out;
}

// A private directory under /dev/shm when there is one (files written at
// every run, some with fsync, should not reach a disk), else under the
// temporary directory; removed when the process exits normally.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    std::filesystem::path base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "velmora-fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

inline void write_file(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lower case of valid UTF-8 text as the system means it: a NUL is a
// character like any other and stays where it is.
inline std::string lower_keeping_nuls(std::string_view text) {
  std::string out;
  for (;;) {
    const std::size_t nul = text.find('\0');
    out += utf8_lower(text.substr(0, nul));
    if (nul == std::string_view::npos) return out;
    out += '\0';
    text.remove_prefix(nul + 1);
  }
}

// No session bus, display or helper program within reach: whatever a target
// runs by mistake can neither notify, copy nor start another process.
inline void isolate_from_desktop() {
  for (const char* name :
       {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "HOME"}) {
    unsetenv(name);
  }
  setenv("PATH", "/nonexistent", 1);
  setenv("TZ", "UTC", 1);
}

}  // namespace velmora::fuzz
