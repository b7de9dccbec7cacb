// Filling translated templates, and where the catalogues are looked up.
#include "core/base/i18n.h"

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_dir.h"

namespace velmora {
namespace {

TEST(Fill, PlaceholdersTakeTheValuesInOrderOrByNumber) {
  struct Case {
    const char* pattern;
    std::initializer_list<std::string_view> values;
    const char* filled;
  };
  const Case cases[] = {
      // The English templates: "{}" in order, spaces and tabs kept.
      {"My Address:  {} ", {"10.147.17.5"}, "My Address:  10.147.17.5 "},
      {"Network ID:\t\t  {}", {"8056c2e21c000001"}, "Network ID:\t\t  8056c2e21c000001"},
      {"Selected: {} ({}) on {}",
       {"Alice", "a1b2c3d4e5", "—"},
       "Selected: Alice (a1b2c3d4e5) on —"},
      // A translation may reorder them by number, and use one twice.
      {"{2} um {1}", {"14:05", "office"}, "office um 14:05"},
      {"{1}, {1}", {"x"}, "x, x"},
      // Values are inserted as they are, never read as placeholders.
      {"{} and {}", {"{}", "{1}"}, "{} and {1}"},
      // Braces that are no placeholder stay; a placeholder without a value
      // (or numbered 0) is left out.
      {"{a} {x {", {"v"}, "{a} {x {"},
      {"[{}] [{}]", {"only"}, "[only] []"},
      {"[{0}] [{3}]", {"a", "b"}, "[] []"},
      {"", {"unused"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill(c.pattern, c.values), c.filled) << c.pattern;
  }
}

TEST(LocaleDir, TheEnvironmentMayNameAnAbsoluteDirectoryOnly) {
  testing::TempDir dir;
  const std::string relative = "locale";
  const std::string missing = dir.path() + "/missing";
  const std::string file = dir.file("file");
  dir.write("file", "");
  const struct {
    const char* value;
    std::string chosen;
  } cases[] = {
      {nullptr, "/usr/share/locale"},          {dir.path().c_str(), dir.path()},
      {relative.c_str(), "/usr/share/locale"}, {missing.c_str(), "/usr/share/locale"},
      {file.c_str(), "/usr/share/locale"},     {"", "/usr/share/locale"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env(kLocaleDirVariable, c.value);
    EXPECT_EQ(locale_dir("/usr/share/locale"), c.chosen) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace velmora
