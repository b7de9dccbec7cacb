/*
 * Turns the command-line arguments into an Options value in one pass from left to right, throwing
 * UsageError at the first argument it cannot accept. Numeric options go through parse_number,
 * whose upper limit makes the narrowing casts lossless. When an option is repeated, the last one
 * wins.
 */
#include "options.h"

#include <charconv>
#include <limits>

#include "scenario.h"

namespace velmora_sim {

const char* const USAGE =
    "usage: velmora-sim [--port N] [--token T] [--service-home DIR] [--scenario "
    "empty|demo|big:N:R:A]\n"
    "                   [--join-delay-ms N] [--hub-port N] [--log FILE]\n"
    "  at least one of --token and --service-home is required\n";

namespace {

// Accepts decimal digits only. from_chars takes no sign or leading space here and reports overflow
// through ec, while comparing ptr with end rejects trailing text such as "80x".
std::uint64_t parse_number(const std::string& name, const std::string& text, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) {
    throw UsageError(name + " needs a number from 0 to " + std::to_string(max) + ", not '" + text +
                     "'");
  }
  return value;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    // Splits at the first "=", so "--token=a=b" gives the value "a=b".
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    // Without an inline value this consumes the next argument by advancing i, so a branch must
    // call it just once. The argument is taken as it is, even if it starts with "--".
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    if (name == "--port") {
      options.port = static_cast<std::uint16_t>(parse_number(name, value(), 65535));
    } else if (name == "--hub-port") {
      options.hub_port = static_cast<std::uint16_t>(parse_number(name, value(), 65535));
    } else if (name == "--token") {
      options.token = value();
      if (options.token->empty()) throw UsageError("--token must not be empty");
    } else if (name == "--service-home") {
      options.service_home = value();
    } else if (name == "--scenario") {
      options.scenario = value();
      if (!is_known_scenario(options.scenario)) {
        throw UsageError("unknown scenario '" + options.scenario + "'");
      }
    } else if (name == "--join-delay-ms") {
      // Bounded so that adding it to a steady clock reading cannot overflow.
      constexpr std::uint64_t max_delay = 1'000'000'000;
      options.join_delay = std::chrono::milliseconds(parse_number(name, value(), max_delay));
    } else if (name == "--log") {
      options.log_file = value();
    } else {
      throw UsageError("unknown argument '" + args[i] + "'");
    }
  }
  // Checked after the loop because either option may come anywhere; asking for help lifts the
  // requirement.
  if (!options.help && !options.token && !options.service_home) {
    throw UsageError("give --token or --service-home");
  }
  return options;
}

}  // namespace velmora_sim
