// The Join window's answer and its network IDs: the input is both what a
// Join window printed (parsed by the tray) and what a user typed into its
// entry (normalised by the window); a complete normalised ID goes through
// the answer line and back.
#include <string>

#include "core/base/text.h"
#include "core/tray/children.h"
#include "fuzz_support.h"
#include "gui/windows/join/network_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string output(fuzz::as_text(data, size));

  if (const std::optional<std::string> id = parse_join_answer(output)) {
    // The 16 bytes after the first marker of the repaired text, whole
    // characters of one line.
    const std::string text = repair_utf8(output);
    const std::size_t marker = text.find("!!!JOIN");
    FUZZ_CHECK(marker != std::string::npos);
    FUZZ_CHECK(text.compare(marker + 7, 16, *id) == 0);
    FUZZ_CHECK(id->size() == 16 && is_valid_utf8(*id));
    FUZZ_CHECK(id->find('\n') == std::string::npos);
  }

  const std::string normalised = join::normalise_network_id(output);
  FUZZ_CHECK(normalised.size() <= join::kNetworkIdLength);
  FUZZ_CHECK(normalised.find_first_not_of("0123456789abcdef") == std::string::npos);
  FUZZ_CHECK(join::normalise_network_id(normalised) == normalised);

  const join::EnteredNetworkId entered = join::network_id_entered_from(output);
  FUZZ_CHECK(is_valid_utf8(entered.typed) && entered.normalised == normalised);

  if (join::is_complete_network_id(normalised)) {
    const std::string line = join::join_answer_line(normalised);
    FUZZ_CHECK(parse_join_answer(line) == normalised);
    // Whatever the window printed before the answer line, without a marker.
    std::string noise = output;
    std::erase(noise, '!');
    FUZZ_CHECK(parse_join_answer(noise + "\n" + line) == normalised);
  }
  return 0;
}
