#include "core/chat/chat_texts.h"

#include <array>

#include "core/base/bidi_isolation.h"

namespace velmora {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::int64_t kFirstYear = -32767;      // the years std::chrono::year holds
constexpr std::int64_t kLastYear = 32767;

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilDate {
  std::int64_t year;
  int month;  // 1–12
  int day;    // 1–31
};

// The proleptic Gregorian date of a day counted from 1970-01-01, exact for
// every 64-bit second count divided into days.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;  // from 0000-03-01
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void append_two_digits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// `text` with each NUL written as U+FFFD.
void append_without_nul(std::string& out, std::string_view text) {
  for (std::size_t start = 0;;) {
    const std::size_t nul = text.find('\0', start);
    out.append(text.substr(start, nul - start));
    if (nul == std::string_view::npos) return;
    out.append(kReplacement);
    start = nul + 1;
  }
}

// `text` with CR LF and each lone CR written as LF: one line break each,
// before isolation sees them (it would count CR LF as two paragraphs).
std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// The length of the mandatory line break at `i` that a text view shows as
// a new line (LF, VT, FF, U+0085, U+2028, U+2029), 0 if there is none.
std::size_t line_break_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
  };
  const unsigned char c = byte(i);
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  if (c == 0xC2 && byte(i + 1) == 0x85) return 2;
  if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) return 3;
  return 0;
}

// A sender or body of a thread line: isolated when it needs it, every line
// after its first indented, a NUL shown as U+FFFD.
void append_field(std::string& out, std::string_view field) {
  const std::string isolated = isolate_direction(with_line_feeds(field));
  const std::string_view text = isolated;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = line_break_at(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    append_without_nul(out, text.substr(start, i + n - start));
    out.append(kContinuationIndent);
    i += n;
    start = i;
  }
  append_without_nul(out, text.substr(start));
}

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

std::string network_or_dash(const std::optional<std::string>& network_id) {
  return network_id ? isolate_direction(*network_id) : "—";
}

}  // namespace

std::string format_message_time(std::int64_t at_ms) {
  const std::int64_t seconds = at_ms / 1000;
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  if (date.year < kFirstYear || date.year > kLastYear) return "";
  std::string out = kMonths[static_cast<std::size_t>(date.month - 1)];
  out.push_back(' ');
  append_two_digits(out, date.day);
  out.push_back(' ');
  append_two_digits(out, static_cast<int>(second_of_day / 3600));
  out.push_back(':');
  append_two_digits(out, static_cast<int>(second_of_day / 60 % 60));
  return out;
}

void append_thread_line(std::string& out, const ChatMessage& message) {
  const std::string time = format_message_time(message.at_ms);
  const bool isolated =
      needs_direction_isolation(message.sender_name) || needs_direction_isolation(message.body);
  out.push_back('[');
  // A line's direction follows its first strong letter, inside isolates
  // too; without a time that could be a right-to-left name.
  out.append(time.empty() && isolated ? kLeftToRightMark : time);
  out.append("] ");
  append_field(out, message.sender_name);
  out.append(": ");
  append_field(out, message.body);
  out.push_back('\n');
}

std::string thread_lines(const Thread& thread, std::size_t from) {
  std::size_t size = 0;
  for (std::size_t i = from; i < thread.size(); ++i) {
    size += thread[i].sender_name.size() + thread[i].body.size() + 20;
  }
  std::string text;
  text.reserve(size);
  for (std::size_t i = from; i < thread.size(); ++i) append_thread_line(text, thread[i]);
  return text;
}

std::string thread_text(const Thread& thread) {
  if (thread.empty()) return _(kEmptyThreadText);
  return thread_lines(thread, 0);
}

std::string thread_header_text(const std::optional<PeerEntry>& contact,
                               const std::optional<std::string>& network_id) {
  if (contact) {
    return isolate_direction(contact->name) + " · " + isolate_direction(contact->address) + " · " +
           network_or_dash(network_id);
  }
  // TRANSLATORS: a network ID follows.
  if (network_id) return fill(_("Select a contact on {}"), {isolate_direction(*network_id)});
  return _("Join a network to start secure chat");
}

std::string selected_label_text(const std::optional<PeerEntry>& contact,
                                const std::optional<std::string>& network_id) {
  if (!contact) return "";
  // TRANSLATORS: the contact's name, its address and the network ID.
  return fill(_("Selected: {} ({}) on {}"),
              {isolate_direction(contact->name), isolate_direction(contact->address),
               network_or_dash(network_id)});
}

std::string sender_name_for(std::string_view own_address) {
  if (own_address.empty()) return "me";
  if (own_address.size() > 10) return std::string(own_address.substr(0, 10)) + "…";
  return std::string(own_address);
}

std::string peer_combo_item(const PeerEntry& peer) {
  std::string item = isolate_direction(peer.name) + " — " + isolate_direction(peer.detail);
  if (!holds_nul(item)) return item;
  std::string name;
  append_without_nul(name, peer.name);
  return name;
}

std::string label_text(std::string text) {
  if (holds_nul(text)) return "";
  return text;
}

std::string service_status_line(std::string_view own_address,
                                const std::optional<std::string>& network_id,
                                std::size_t peer_count) {
  const std::string count = std::to_string(peer_count);
  // TRANSLATORS: this node's address follows.
  return fill(_("Velmora online: {}"),
              {own_address.empty() ? "—" : isolate_direction(own_address)}) +
         " · " + (network_id ? isolate_direction(*network_id) : std::string(_("no network"))) +
         " · " +
         // TRANSLATORS: the number of the network's contacts.
         fill(P_("{} peer", "{} peers", peer_count), {count}) + " · " + _("auth token OK");
}

std::string network_banner(const std::optional<std::string>& network_label,
                           std::size_t peer_count) {
  if (!network_label) return _("No network — join one from the tray menu");
  const std::string count = std::to_string(peer_count);
  // TRANSLATORS: counts of the network's contacts, shown as
  // "{network} · 3 contacts · 3 VL1 peers from core".
  return *network_label + " · " + fill(P_("{} contact", "{} contacts", peer_count), {count}) +
         " · " +
         // TRANSLATORS: VL1 is the service's peer-to-peer layer; keep it.
         fill(P_("{} VL1 peer from core", "{} VL1 peers from core", peer_count), {count});
}

}  // namespace velmora
