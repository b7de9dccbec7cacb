// Outside text laid out as a notification server or a panel lays it out
// (Pango): a name that turns text around is kept to itself, and the rest of
// our sentence reads in order.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "core/desktop/notify.h"
#include "core/tray/login_expiry.h"

namespace velmora {
namespace {

// Whether the ASCII `part` of `text` is placed left to right.
bool reads_in_order(const std::string& text, const std::string& part) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  const std::size_t start = text.find(part);
  std::vector<int> xs;
  for (std::size_t i = 0; i < part.size() && start != std::string::npos; ++i) {
    PangoRectangle at;
    pango_layout_index_to_pos(layout, static_cast<int>(start + i), &at);
    xs.push_back(at.x);
  }
  g_object_unref(layout);
  g_object_unref(context);
  if (xs.empty()) return false;
  for (std::size_t i = 1; i < xs.size(); ++i) {
    if (xs[i] <= xs[i - 1]) return false;
  }
  return true;
}

TEST(OutsideTextLayout, TheSentenceAfterARightToLeftNameReadsInOrder) {
  const std::string time = "2026-12-14 09:32:41";
  const std::string rest = " expires in less than 24 hours, at " + time + ".";
  for (const char* name : {"\u202Egnp.exe", "\u202Bx", "\u05D0\u05D1\u05D2", "\u2067a"}) {
    SCOPED_TRACE(name);
    ExpiryWarning warning{};
    warning.login.id = "n1";
    warning.login.name = name;
    warning.kind = ExpiryWarningKind::Day;
    EXPECT_TRUE(reads_in_order(expiry_warning_body(warning, time), rest));
    EXPECT_TRUE(reads_in_order(sso_notification_body(name), " requires SSO authentication."));
  }
  // Unisolated, the override turns the rest of the line around.
  EXPECT_FALSE(reads_in_order("The login to Velmora network \u202Egnp.exe" + rest, rest));
}

}  // namespace
}  // namespace velmora
