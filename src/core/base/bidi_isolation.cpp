#include "core/base/bidi_isolation.h"

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

// The explicit direction controls, as UTF-8.
constexpr std::string_view kPdf = "\u202C";  // closes an embedding or override
constexpr std::string_view kPdi = "\u2069";  // closes an isolate

enum class Opened { Embedding, Isolate };

// The length of the paragraph separator starting at `i` (LF, CR, U+001C–
// U+001E, U+0085, U+2029), 0 if there is none.
std::size_t separator_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
  };
  const unsigned char c = byte(i);
  if (c == '\n' || c == '\r' || (c >= 0x1C && c <= 0x1E)) return 1;
  if (c == 0xC2 && byte(i + 1) == 0x85) return 2;
  if (c == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) == 0xA9) return 3;
  return 0;
}

// Right-to-left letters and Arabic digits (the blocks whose characters,
// assigned or not, are of the bidirectional classes R, AL and AN), the
// marks and controls that set a direction, and the paragraph separators
// beyond ASCII. Plain left-to-right text around them keeps its order.
bool could_reorder(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x0085 || c == 0x2029;
}

class Isolator {
 public:
  explicit Isolator(std::size_t size) { out_.reserve(size + 16); }

  std::string run(std::string_view field) {
    out_ += kFirstStrongIsolate;
    for (std::size_t i = 0; i < field.size();) {
      if (const std::size_t n = separator_at(field, i); n > 0) {
        close_paragraph();
        out_.append(field.substr(i, n));
        out_ += kFirstStrongIsolate;
        i += n;
        continue;
      }
      const auto c = static_cast<unsigned char>(field[i]);
      const auto c1 = i + 2 < field.size() ? static_cast<unsigned char>(field[i + 1]) : 0;
      const auto c2 = i + 2 < field.size() ? static_cast<unsigned char>(field[i + 2]) : 0;
      if (c == 0xE2 && c1 == 0x80 && c2 >= 0xAA && c2 <= 0xAE) {
        // U+202A LRE, U+202B RLE, U+202C PDF, U+202D LRO, U+202E RLO
        if (c2 != 0xAC) {
          open(Opened::Embedding, field.substr(i, 3));
        } else if (!opened_.empty() && opened_.back() == Opened::Embedding) {
          opened_.pop_back();
          out_ += kPdf;
        }
        i += 3;
      } else if (c == 0xE2 && c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9) {
        // U+2066 LRI, U+2067 RLI, U+2068 FSI, U+2069 PDI
        if (c2 != 0xA9) {
          open(Opened::Isolate, field.substr(i, 3));
        } else if (auto isolate = std::find(opened_.rbegin(), opened_.rend(), Opened::Isolate);
                   isolate != opened_.rend()) {
          // It also closes whatever was opened inside that isolate.
          opened_.erase(std::prev(isolate.base()), opened_.end());
          out_ += kPdi;
        }
        i += 3;
      } else {
        out_.push_back(field[i]);
        ++i;
      }
    }
    close_paragraph();
    return std::move(out_);
  }

 private:
  void open(Opened kind, std::string_view control) {
    opened_.push_back(kind);
    out_.append(control);
  }

  // Closes what the paragraph left open, innermost first, then the field's
  // own isolate.
  void close_paragraph() {
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
      out_ += *it == Opened::Isolate ? kPdi : kPdf;
    }
    opened_.clear();
    out_ += kPopDirectionalIsolate;
  }

  std::string out_;
  std::vector<Opened> opened_;
};

}  // namespace

bool needs_direction_isolation(std::string_view field) {
  for (std::size_t i = 0; i < field.size();) {
    const auto lead = static_cast<unsigned char>(field[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The text is valid UTF-8: the lead byte gives the length.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length && i + k < field.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(field[i + k]) & 0x3F);
    }
    if (could_reorder(c)) return true;
    i += length;
  }
  return false;
}

std::string isolate_direction(std::string_view field) {
  if (!needs_direction_isolation(field)) return std::string(field);
  return Isolator(field.size()).run(field);
}

}  // namespace velmora
