// The tray icon files: 128 x 128 RGBA PNGs carried inside the executable
// (the mark, and its offline and attention variants) and written to the
// temporary directory for the indicator to show.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/tray/tray_status.h"

extern "C" {
extern const unsigned char velmora_tray_icon_png[];
extern const std::size_t velmora_tray_icon_png_size;
extern const unsigned char velmora_tray_icon_offline_png[];
extern const std::size_t velmora_tray_icon_offline_png_size;
extern const unsigned char velmora_tray_icon_attention_png[];
extern const std::size_t velmora_tray_icon_attention_png_size;
}

namespace velmora {

inline constexpr const char* kTrayIconFileName = "velmora-tray-icon.ico";
inline constexpr const char* kTrayIconOfflineFileName = "velmora-tray-icon-offline.png";
inline constexpr const char* kTrayIconAttentionFileName = "velmora-tray-icon-attention.png";

// The file name of the icon shown in `state`.
const char* tray_icon_file_name(TrayState state);

// The icon's path for a TMPDIR value (absent: "/tmp"). An empty value is
// used unchanged, which gives the relative name.
std::string tray_icon_path(const std::optional<std::string>& tmpdir,
                           TrayState state = TrayState::Normal);

// Writes the embedded image of `state` to `path` unless something is
// already there. The temporary directory is shared by all users, so the file
// is only ever created new: never opened through a symbolic link, never
// truncated, never rewritten. False when nothing was written.
bool write_tray_icon(const std::string& path, TrayState state = TrayState::Normal);

// The icon's path in the temporary directory, writing the file first when
// nothing is at that path. Fatal when TMPDIR is not valid text.
std::string tray_icon_name(TrayState state = TrayState::Normal);

std::string_view tray_icon_png(TrayState state = TrayState::Normal);

}  // namespace velmora
