// The tray icon file: a 128 x 128 RGBA PNG carried inside the executable and
// written to the temporary directory for the indicator to show.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
extern const unsigned char velmora_tray_icon_png[];
extern const std::size_t velmora_tray_icon_png_size;
}

namespace velmora {

inline constexpr const char* kTrayIconFileName = "velmora-tray-icon.ico";

// The icon's path for a TMPDIR value (absent: "/tmp"). An empty value is
// used unchanged, which gives the relative name.
std::string tray_icon_path(const std::optional<std::string>& tmpdir);

// Writes the embedded image to `path` unless something is already there.
// The temporary directory is shared by all users, so the file is only ever
// created new: never opened through a symbolic link, never truncated, never
// rewritten. False when nothing was written.
bool write_tray_icon(const std::string& path);

// The icon's path in the temporary directory, writing the file first when
// nothing is at that path. Fatal when TMPDIR is not valid text.
std::string tray_icon_name();

std::string_view tray_icon_png();

}  // namespace velmora
