#include "core/desktop/gnome_extensions.h"

#include <gtest/gtest.h>

#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

TEST(GnomeExtensions, TheShellsInfoSaysWhetherTheExtensionIsThere) {
  struct Case {
    const char* reply;  // GVariant text
    GnomeExtension expected;
  };
  const Case cases[] = {
      // An extension the shell does not know: no members at all.
      {"(@a{sv} {},)", GnomeExtension::Missing},
      {"({'uuid': <'ubuntu-appindicators@ubuntu.com'>, 'state': <2.0>},)",
       GnomeExtension::Installed},
      {"({'state': <1.0>},)", GnomeExtension::Installed},
      {"({'state': <3.0>},)", GnomeExtension::Installed},  // failed: turning it on may help
      {"({'state': <99.0>},)", GnomeExtension::Missing},
      {"({'state': <'2'>},)", GnomeExtension::Missing},  // not a number: not a state
      {"('unexpected',)", GnomeExtension::NoShell},
  };
  for (const Case& c : cases) {
    GVariantPtr reply(g_variant_parse(nullptr, c.reply, nullptr, nullptr, nullptr));
    ASSERT_TRUE(reply) << c.reply;
    EXPECT_EQ(gnome_extension_from_info(reply.get()), c.expected) << c.reply;
  }
  EXPECT_EQ(gnome_extension_from_info(nullptr), GnomeExtension::NoShell);
}

}  // namespace
}  // namespace velmora
