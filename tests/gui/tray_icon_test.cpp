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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-icon-test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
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
    std::optional<std::string> tmpdir;
    std::string path;
  };
  const Case cases[] = {
      {std::nullopt, "/tmp/velmora-tray-icon.ico"},
      {"/var/tmp/x", "/var/tmp/x/velmora-tray-icon.ico"},
      {"/var/tmp/x/", "/var/tmp/x/velmora-tray-icon.ico"},
      {"", "velmora-tray-icon.ico"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_icon_path(c.tmpdir), c.path);
}

TEST(TrayIconImage, IsA128PixelRgbaPng) {
  const std::string_view png = tray_icon_png();
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Width and height 128, bit depth 8, colour type 6 (RGBA), no interlace.
  EXPECT_EQ(png.substr(16, 13), std::string_view("\0\0\0\x80\0\0\0\x80\x08\x06\0\0\0", 13));

  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  ASSERT_NE(loader, nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                      png.size(), &error));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 128);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
  // Transparent corners, an opaque mark in the middle.
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  EXPECT_EQ(pixels[3], 0);
  EXPECT_EQ(pixels[64 * stride + 64 * 4 + 3], 255);
  g_object_unref(loader);
}

TEST(TrayIconFile, IsWrittenWhenMissingAndLeftAloneWhenPresent) {
  TempDir dir;
  const fs::path path = dir.path() / "velmora-tray-icon.ico";
  EXPECT_TRUE(write_tray_icon(path.string()));
  EXPECT_EQ(read_file(path), tray_icon_png());
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666 & ~mask));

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
  EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
  EXPECT_TRUE(fs::is_symlink(path));
}

TEST(TrayIconName, UsesTmpdirAndWritesTheFileAgainAfterItWasDeleted) {
  TempDir dir;
  ScopedTmpdir tmpdir(dir.path().c_str());
  const std::string path = tray_icon_name();
  EXPECT_EQ(path, (dir.path() / "velmora-tray-icon.ico").string());
  EXPECT_EQ(read_file(path), tray_icon_png());

  fs::remove(path);
  EXPECT_EQ(tray_icon_name(), path);
  EXPECT_EQ(read_file(path), tray_icon_png());
}

TEST(TrayIconName, LeavesADirectoryAtThePathInPlace) {
  TempDir dir;
  ScopedTmpdir tmpdir(dir.path().c_str());
  const fs::path path = dir.path() / "velmora-tray-icon.ico";
  fs::create_directory(path);
  EXPECT_EQ(tray_icon_name(), path.string());
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(fs::is_empty(path));
}

}  // namespace
}  // namespace velmora
