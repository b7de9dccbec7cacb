// The tray icon file: where it goes, what it holds, and that the shared
// temporary directory can never make the tray write through a planted link
// or over anything already there.
#include "gui/tray/tray_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "scoped_env.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Returns the raw bytes, for comparison with tray_icon_png(). A path that cannot be opened gives
// an empty string, because an iterator on a failed stream already equals the end iterator.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  // fs::temp_directory_path() consults TMPDIR, so a TempDir must be built before a ScopedTmpdir
  // changes that variable. mkdtemp overwrites the six X characters in place, hence the mutable
  // string, and creates the directory with mode 0700.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-icon-test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor. It removes symbolic links themselves and never follows them, so a planted link
    // costs its target nothing.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class ScopedTmpdir : public testing::ScopedEnv {
 public:
  explicit ScopedTmpdir(const char* value) : ScopedEnv("TMPDIR", value) {}
};

TEST(TrayIconPath, JoinsTheTemporaryDirectoryAndTheFixedName) {
  struct Case {
    // nullopt stands for an unset TMPDIR, which is a different case from one set to the empty
    // string.
    std::optional<std::string> tmpdir;
    std::string path;
  };
  // Unset falls back to /tmp, while empty gives a bare relative name. A trailing slash is not
  // doubled: "/var/tmp/x" and "/var/tmp/x/" lead to the same path.
  const Case cases[] = {
      {std::nullopt, "/tmp/velmora-tray-icon.ico"},
      {"/var/tmp/x", "/var/tmp/x/velmora-tray-icon.ico"},
      {"/var/tmp/x/", "/var/tmp/x/velmora-tray-icon.ico"},
      {"", "velmora-tray-icon.ico"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_icon_path(c.tmpdir), c.path);
  EXPECT_EQ(tray_icon_path("/var/tmp/x", TrayState::Offline),
            "/var/tmp/x/velmora-tray-icon-offline.png");
  EXPECT_EQ(tray_icon_path(std::nullopt, TrayState::Attention),
            "/tmp/velmora-tray-icon-attention.png");
}

// The decoded image, owned by the caller.
GdkPixbuf* decode(std::string_view png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  // EXPECT rather than ASSERT, because ASSERT expands to a plain return and this function returns
  // a pointer. The null check after it does the early exit.
  EXPECT_NE(loader, nullptr);
  if (loader == nullptr) return nullptr;
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                      png.size(), &error));
  // Closing tells the loader that no more data follows, so the image is complete only after this
  // call and the pixbuf is fetched afterwards.
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, &error));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the pixbuf it hands out. Without this extra reference, releasing the loader
  // would free the image before the caller sees it.
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// Points at the four bytes R, G, B, A of one pixel, so index 3 is alpha. Rows are stepped by the
// rowstride because they may be padded; with a rowstride of 512, pixel (64, 64) starts at 64 * 512
// + 64 * 4 = 33024. The pointer is valid only while the pixbuf lives.
const guchar* pixel(GdkPixbuf* pixbuf, int x, int y) {
  return gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * 4;
}

const TrayState kStates[] = {TrayState::Normal, TrayState::Offline, TrayState::Attention};

TEST(TrayIconImage, EveryStateIsA128PixelRgbaPng) {
  for (TrayState state : kStates) {
    const std::string_view png = tray_icon_png(state);
    // A PNG starts with 8 signature bytes and a 25-byte IHDR chunk: length 4, type 4, data 13,
    // checksum 4. Stopping here on shorter data keeps the substr calls below in range, as substr
    // throws when its start lies past the end.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width and height 128, bit depth 8, colour type 6 (RGBA), no interlace.
    EXPECT_EQ(png.substr(16, 13), std::string_view("\0\0\0\x80\0\0\0\x80\x08\x06\0\0\0", 13));

    GdkPixbuf* pixbuf = decode(png);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 128);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 128);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
    // Transparent corners, an opaque mark in the middle.
    EXPECT_EQ(pixel(pixbuf, 0, 0)[3], 0);
    EXPECT_EQ(pixel(pixbuf, 64, 64)[3], 255);
    g_object_unref(pixbuf);
  }
}

TEST(TrayIconImage, VariantsAreTheMarkMutedOrWithABadge) {
  GdkPixbuf* normal = decode(tray_icon_png(TrayState::Normal));
  GdkPixbuf* offline = decode(tray_icon_png(TrayState::Offline));
  GdkPixbuf* attention = decode(tray_icon_png(TrayState::Attention));
  ASSERT_TRUE(normal && offline && attention);
  // The disc's face (left of the V, clear of the badge): the attention icon
  // keeps the mark's colour, the offline one is grey.
  const guchar* face = pixel(normal, 20, 64);
  // Red and blue must differ in the normal icon, or the equal channels expected of the offline one
  // would prove nothing.
  EXPECT_NE(face[0], face[2]);
  // Compares all four bytes at once, so alpha has to match as well as the colour.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixel(attention, 20, 64)), 4),
            std::string(reinterpret_cast<const char*>(face), 4));
  const guchar* grey = pixel(offline, 20, 64);
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  // The badge at the lower right: red when offline, amber for attention, on
  // a corner that the plain disc leaves transparent.
  EXPECT_EQ(pixel(normal, 118, 100)[3], 0);
  const guchar* red = pixel(offline, 70, 88);
  EXPECT_GT(red[0], 150);
  EXPECT_LT(red[1], 80);
  const guchar* amber = pixel(attention, 70, 88);
  EXPECT_GT(amber[0], 200);
  EXPECT_GT(amber[1], 120);
  EXPECT_LT(amber[2], 60);
  // The same pixel has alpha 0 in the normal icon, so the opaque value here can come only from the
  // badge.
  EXPECT_EQ(pixel(offline, 118, 100)[3], 255);
  EXPECT_EQ(pixel(attention, 118, 100)[3], 255);
  g_object_unref(normal);
  g_object_unref(offline);
  g_object_unref(attention);
}

TEST(TrayIconFile, IsWrittenWhenMissingAndLeftAloneWhenPresent) {
  TempDir dir;
  const fs::path path = dir.path() / "velmora-tray-icon.ico";
  EXPECT_TRUE(write_tray_icon(path.string()));
  EXPECT_EQ(read_file(path), tray_icon_png());
  // The umask can be read only by setting it, so it is set to 0 and put back at once. The expected
  // mode follows from it: a umask of 022 leaves 0644, and 077 leaves 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644 & ~mask));

  // Different bytes make an overwrite visible. The false result means that nothing was written,
  // not that the path is unusable.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "someone else's";
  EXPECT_FALSE(write_tray_icon(path.string()));
  EXPECT_EQ(read_file(path), "someone else's");
}

TEST(TrayIconFile, NeverWritesThroughALinkPlantedAtItsName) {
  TempDir dir;
  const fs::path path = dir.path() / "velmora-tray-icon.ico";
  const fs::path target = dir.path() / "victim";
  std::ofstream(target) << "precious";

  fs::create_symlink(target, path);
  EXPECT_FALSE(write_tray_icon(path.string()));
  EXPECT_EQ(read_file(target), "precious");

  // A dangling link must not create its target either.
  fs::remove(path);
  const fs::path missing = dir.path() / "not-there";
  fs::create_symlink(missing, path);
  EXPECT_FALSE(write_tray_icon(path.string()));
  // symlink_status does not follow links, so this fails if anything at all appeared under the
  // name, even another dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
  EXPECT_TRUE(fs::is_symlink(path));
}

TEST(TrayIconName, UsesTmpdirAndWritesTheFileAgainAfterItWasDeleted) {
  TempDir dir;
  ScopedTmpdir tmpdir(dir.path().c_str());
  const std::string path = tray_icon_name();
  EXPECT_EQ(path, (dir.path() / "velmora-tray-icon.ico").string());
  EXPECT_EQ(read_file(path), tray_icon_png());

  // The second call must notice the missing file and write it again, not just return a remembered
  // path.
  fs::remove(path);
  EXPECT_EQ(tray_icon_name(), path);
  EXPECT_EQ(read_file(path), tray_icon_png());

  // Each state's file beside it, written the same way.
  for (TrayState state : {TrayState::Offline, TrayState::Attention}) {
    const std::string variant = tray_icon_name(state);
    EXPECT_EQ(variant, (dir.path() / tray_icon_file_name(state)).string());
    EXPECT_EQ(read_file(variant), tray_icon_png(state));
    fs::remove(variant);
    // Called for its effect of writing the file; the path it returns was checked above.
    tray_icon_name(state);
    EXPECT_EQ(read_file(variant), tray_icon_png(state));
  }
}

// What may be found at an icon's name in a shared temporary directory.
struct Planted {
  const char* what;
  // A plain function pointer suffices because the lambdas capture nothing. They return void, which
  // ASSERT_EQ and GTEST_SKIP need inside them.
  void (*plant)(const fs::path& path);
};

const Planted kPlanted[] = {
    {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
    {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"a link to a PNG",
     [](const fs::path& p) {
       // The target holds exactly the icon's bytes, so matching content must not be enough to
       // accept a link.
       std::ofstream(p.string() + ".target", std::ios::binary) << tray_icon_png();
       fs::create_symlink(p.string() + ".target", p);
     }},
    {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
    {"a file others may write",
     [](const fs::path& p) {
       // The content is right here too, which leaves the permissions as the reason to refuse. They
       // are set explicitly because the umask would trim the mode at creation.
       std::ofstream(p, std::ios::binary) << tray_icon_png();
       fs::permissions(p, fs::perms(0666));
     }},
    {"another user's file",
     [](const fs::path& p) {
       std::ofstream(p, std::ios::binary) << "not ours";
       // GTEST_SKIP returns from this lambda alone, so the test body has to check for the skip
       // itself. As the last entry of the table, it lets the other cases run first.
       if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
       ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
     }},
};

TEST(TrayIconName, WhatIsPlantedAtTheNameIsLeftAloneAndThePrivateDirectoryServes) {
  for (const Planted& planted : kPlanted) {
    SCOPED_TRACE(planted.what);
    // Both directories are made before TMPDIR is changed; otherwise the runtime directory would
    // end up inside the shared one.
    TempDir shared;
    TempDir runtime;
    ScopedTmpdir tmpdir(shared.path().c_str());
    testing::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
    for (TrayState state : {TrayState::Normal, TrayState::Offline, TrayState::Attention}) {
      const fs::path at = shared.path() / tray_icon_file_name(state);
      planted.plant(at);
      if (::testing::Test::IsSkipped()) return;
      // Taken without following links, so for a planted link it describes the link and not
      // /dev/zero or the PNG behind it.
      const fs::file_status before = fs::symlink_status(at);

      // A FIFO would block this call for good if it were opened to wait.
      const std::string path = tray_icon_name(state);
      EXPECT_EQ(path, (runtime.path() / "velmora-ui" / tray_icon_file_name(state)).string());
      EXPECT_EQ(read_file(path), tray_icon_png(state));
      EXPECT_EQ(fs::symlink_status(at).type(), before.type());
      EXPECT_EQ(fs::symlink_status(at).permissions(), before.permissions());
      // Asked again (each refresh asks), the same private file serves.
      EXPECT_EQ(tray_icon_name(state), path);
    }
    // The directory did not exist before the first call, so mode 0700 is what the tray itself gave
    // it.
    EXPECT_EQ(fs::status(runtime.path() / "velmora-ui").permissions(), fs::perms::owner_all);
  }
}

TEST(TrayIconName, AnOpenNonStickyDirectoryIsNotUsedAndAFoundPrivateOneIsClosed) {
  TempDir shared;
  TempDir runtime;
  // mkdtemp creates the directory as 0700, so it has to be opened to everyone by hand.
  fs::permissions(shared.path(), fs::perms(0777));
  const fs::path private_dir = runtime.path() / "velmora-ui";
  // Made in advance with mode 0755 to cover a directory that is found rather than created: it is
  // used, but only after being tightened to 0700.
  fs::create_directory(private_dir);
  fs::permissions(private_dir, fs::perms(0755));
  ScopedTmpdir tmpdir(shared.path().c_str());
  testing::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
  // Anyone could swap the file after it was checked: not handed out.
  EXPECT_EQ(tray_icon_name(), (private_dir / "velmora-tray-icon.ico").string());
  EXPECT_EQ(fs::status(private_dir).permissions(), fs::perms::owner_all);

  // Sticky, as /tmp is: our own file there serves.
  fs::permissions(shared.path(), fs::perms(01777));
  // In a sticky directory, only the owner of a file or of the directory, or root, may rename or
  // remove it. The choice is made afresh on each call: the private file from the first call still
  // exists, yet the shared path is returned.
  EXPECT_EQ(tray_icon_name(), (shared.path() / "velmora-tray-icon.ico").string());
  EXPECT_EQ(read_file(shared.path() / "velmora-tray-icon.ico"), tray_icon_png());
}

}  // namespace
}  // namespace velmora
