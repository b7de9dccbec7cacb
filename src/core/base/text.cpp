/*
 * Validates, repairs and reshapes UTF-8 text. repair_utf8 holds the byte rules, and validity means
 * that repairing changes nothing. Lower-casing and trimming pass their bytes to GLib functions
 * that expect valid UTF-8, so text of unknown origin has to be checked or repaired first.
 */
#include "core/base/text.h"

#include <glib.h>

#include <memory>

#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

bool is_white_space(gunichar c) {
  // The Unicode White_Space property, listed in full.
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

// A U+FFFD already in the input is copied unchanged, so it does not count as invalid.
bool is_valid_utf8(std::string_view bytes) {
  // GLib's validator refuses embedded NULs, which UTF-8 allows.
  return repair_utf8(bytes) == bytes;
}

std::string repair_utf8(std::string_view bytes) {
  // Each maximal subpart of an ill-formed sequence becomes one U+FFFD (the
  // Unicode recommended practice).
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    std::size_t len = 0;
    // Bounds for the second byte. The narrower ones below shut out overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    // `k` counts the bytes that fit. For E2 82 41 it stops at 2, so E2 82 becomes one U+FFFD and
    // 41 is read next as "A".
    std::size_t k = 1;
    if (len != 0) {
      for (; k < len && i + k < n; ++k) {
        const unsigned char b = p[i + k];
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) break;
      }
    }
    if (len != 0 && k == len) {
      out.append(bytes.substr(i, len));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += k;
  }
  return out;
}

std::string utf8_lower(std::string_view text) {
  // GLib stops at the first NUL, so each stretch between NULs is lowered on
  // its own and the NULs stay where they are: "7e\0AB" must not become "7e".
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const std::string_view stretch = text.substr(0, text.find('\0'));
    if (!stretch.empty()) {
      GCharPtr lower(g_utf8_strdown(stretch.data(), static_cast<gssize>(stretch.size())));
      if (lower) out += lower.get();
    }
    // With no NUL left the stretch is the whole rest. After a trailing NUL the rest is empty, and
    // the loop ends here too.
    if (stretch.size() == text.size()) return out;
    out += '\0';
    text.remove_prefix(stretch.size() + 1);
  }
}

std::string trim_unicode_whitespace(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end) {
    const char* next = g_utf8_find_next_char(begin, end);
    // GLib returns null when no character follows, so the last one ends at `end`.
    if (next == nullptr) next = end;
    if (!is_white_space(g_utf8_get_char(begin))) break;
    begin = next;
  }
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (prev == nullptr) prev = begin;
    if (!is_white_space(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string collapse_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    // A run is only remembered until a visible byte follows, which drops blanks at both ends: "  a
    // \t b " becomes "a b".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace velmora
