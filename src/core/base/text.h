// Text rules shared by every module: UTF-8 validation and repair, Unicode
// lower-casing and trimming of Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence by U+FFFD. Embedded NULs are kept.
std::string repair_utf8(std::string_view bytes);

// Full Unicode lower-case mapping of valid UTF-8 text; embedded NULs are
// kept, and so is the text after them.
std::string utf8_lower(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space
// property (space, tab, CR, LF, NBSP, U+2028, …) from valid UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

// A padded or lined-up text as it is read out: each run of spaces, tabs and
// line breaks becomes one space, and none is left at either end.
std::string collapse_blanks(std::string_view text);

}  // namespace velmora
