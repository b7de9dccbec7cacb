/*
 * Holds the last value set per switch, numbered so that settling can spare later changes.
 */
#include "core/service/pending_options.h"

namespace velmora {

void PendingOptions::set(const std::string& id, const std::string& member, bool value) {
  // A repeated set also renews the number: taken at 3, set again as 4, the switch survives
  // settle(3).
  switches_[{id, member}] = {value, ++generation_};
}

bool PendingOptions::shown(const std::string& id, const std::string& member, bool reported) const {
  const auto it = switches_.find({id, member});
  return it == switches_.end() ? reported : it->second.value;
}

bool PendingOptions::settle(std::uint64_t taken) {
  const std::size_t before = switches_.size();
  std::erase_if(switches_, [taken](const auto& entry) { return entry.second.generation <= taken; });
  return switches_.size() != before;
}

}  // namespace velmora
