// Text from outside (the service's names, IDs and statuses, the hub's
// contacts, peers' messages) shown inside a sentence or label of our own: a
// field whose characters could change the display order of the rest of the
// line (right-to-left letters, direction controls) is isolated, so that it
// is laid out as one unit wherever it stands and reads naturally within
// itself. Every such field goes through isolate_direction, tray and chat
// alike; plain text passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// U+2068 FIRST STRONG ISOLATE, U+2069 POP DIRECTIONAL ISOLATE and U+200E
// LEFT-TO-RIGHT MARK, all invisible.
inline constexpr char kFirstStrongIsolate[] = "\u2068";
inline constexpr char kPopDirectionalIsolate[] = "\u2069";
inline constexpr char kLeftToRightMark[] = "\u200E";

// Whether `field` (valid UTF-8) needs isolating: whether it holds a
// right-to-left letter, an Arabic digit, a direction mark or control, or a
// paragraph separator beyond ASCII. Text without them (Latin, Greek,
// Cyrillic, CJK, …) cannot change the order of what follows it and is
// shown as it is.
bool needs_direction_isolation(std::string_view field);

// `field` (valid UTF-8; NULs are kept) wrapped in U+2068 … U+2069 when it
// needs isolating, unchanged otherwise. Within it, every paragraph of its
// own (a line break or another paragraph separator ends the isolation
// before it and opens a new one after it) has its embeddings, overrides
// and isolates closed at its end, and a closing control that closes
// nothing is removed, so nothing inside can reach past the field.
std::string isolate_direction(std::string_view field);

}  // namespace velmora
