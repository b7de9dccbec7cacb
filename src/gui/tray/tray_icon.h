// The tray icon files: 128 x 128 RGBA PNGs carried inside the executable
// (the mark, and its offline and attention variants) and written to the
// temporary directory, or to a private one when the names there are taken,
// for the indicator to show.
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
// is only ever created new (mode 0644): never opened through a symbolic
// link, never truncated, never rewritten. False when nothing was written.
bool write_tray_icon(const std::string& path, TrayState state = TrayState::Normal);

// Whether the panel may be given the icon `name` in the directory open at
// `dir_fd`: the file is written new when nothing is there; an object already
// there serves only when it is a regular file of this user that nobody else
// may write, checked on the opened descriptor (a planted FIFO, device, link
// or directory is never read, written or waited on).
bool own_icon_file_at(int dir_fd, const char* name, TrayState state);

// Whether files in the directory open at `dir_fd` stay as checked: it is
// this user's or root's, and nobody else may write it unless it is sticky
// (then no one else can rename or delete our file).
bool is_safe_icon_directory(int dir_fd);

// The private directory the icons go to when the temporary directory's
// names are taken: "velmora-ui" in $XDG_RUNTIME_DIR, else "icons" in the
// application directory under HOME; empty when neither is known.
std::string private_icon_directory();

// The path of the icon of `state` to give the panel: the one in the
// temporary directory (written first when nothing is there) when it is our
// own file in a safe directory, else the one in the private directory
// (created 0700), else empty. Never a path we do not own. Fatal when TMPDIR
// is not valid text.
std::string tray_icon_name(TrayState state = TrayState::Normal);

std::string_view tray_icon_png(TrayState state = TrayState::Normal);

}  // namespace velmora
