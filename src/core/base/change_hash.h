// The change hash of a service answer: CRC-64 (Jones polynomial, reflected,
// initial value 0, no final XOR) fed while walking the parsed value. Used
// only to tell whether an answer differs from the previous one.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/json.h"

namespace velmora {

std::uint64_t crc64_update(std::uint64_t state, std::string_view bytes);

// Feeds `value` into the running CRC `state` and returns the new state. The
// members "clock" and "netconfRevision" contribute their names only, so a
// change in their values alone is not a change.
std::uint64_t hash_result(const Json& value, std::uint64_t state = 0);

}  // namespace velmora
