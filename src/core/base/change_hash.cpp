#include "core/base/change_hash.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr std::uint64_t kReflectedPoly = 0x95ac9329ac4bc9b5ULL;

constexpr std::array<std::uint64_t, 256> make_table() {
  std::array<std::uint64_t, 256> table{};
  for (std::uint64_t i = 0; i < 256; ++i) {
    std::uint64_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? (crc >> 1) ^ kReflectedPoly : crc >> 1;
    }
    table[i] = crc;
  }
  return table;
}

constexpr auto kTable = make_table();

inline std::uint64_t feed(std::uint64_t s, unsigned char b) {
  return kTable[(s ^ b) & 0xff] ^ (s >> 8);
}

std::uint64_t feed_number(std::uint64_t s, const Json& v) {
  // Large enough for any double in fixed notation (up to ~310 digits).
  char buf[400];
  std::to_chars_result r{};
  if (v.is_number_unsigned()) {
    r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
  }
  return crc64_update(s, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

bool excluded(const std::string& name) {
  return name == "clock" || name == "netconfRevision";
}

}  // namespace

std::uint64_t crc64_update(std::uint64_t state, std::string_view bytes) {
  for (unsigned char b : bytes) state = feed(state, b);
  return state;
}

std::uint64_t hash_result(const Json& root, std::uint64_t s) {
  // Walked with an explicit stack: a service answer may nest deeper than
  // the thread's stack would allow a recursive walk to go. A frame is either
  // a value to hash or a member name to feed before its value.
  struct Frame {
    const Json* value;
    const std::string* name;
  };
  std::vector<Frame> stack{{&root, nullptr}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.name != nullptr) {
      s = crc64_update(s, *f.name);
      continue;
    }
    const Json& v = *f.value;
    s = feed(s, 0x00);
    switch (v.type()) {
      case Json::value_t::boolean:
        s = feed(s, v.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float:
        s = feed_number(s, v);
        break;
      case Json::value_t::string:
        s = crc64_update(s, v.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        for (auto it = v.crbegin(); it != v.crend(); ++it) stack.push_back({&*it, nullptr});
        break;
      case Json::value_t::object: {
        // Reverse order on the stack gives ascending order when popped.
        std::vector<Frame> frames;
        frames.reserve(v.size() * 2);
        for (auto it = v.cbegin(); it != v.cend(); ++it) {
          frames.push_back({nullptr, &it.key()});
          if (!excluded(it.key())) frames.push_back({&it.value(), nullptr});
        }
        stack.insert(stack.end(), frames.rbegin(), frames.rend());
        break;
      }
      default:  // null, discarded, binary
        break;
    }
  }
  return s;
}

}  // namespace velmora
