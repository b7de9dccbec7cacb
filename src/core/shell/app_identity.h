// How the desktop knows the application: the names shared by the desktop
// entries, the icon, the metainfo, the windows and the session bus. The
// build's install rules use the same values (CMakeLists.txt).
#pragma once

namespace velmora {

// The desktop entry's id (without ".desktop"), the metainfo's component id,
// the icon's name in the theme, and the tray's well-known session-bus name.
inline constexpr const char* kAppId = "io.velmora.VelmoraUI";
// Both parts of the windows' WM_CLASS and their Wayland app_id: the desktop
// entry's id (and its StartupWMClass), which is how docks, title bars and
// window lists find the entry and its icon.
inline constexpr const char* kWmClass = kAppId;
// The program's own name (g_get_prgname), which the accessibility tree
// shows as the application's name.
inline constexpr const char* kProgramName = "velmora-ui";

}  // namespace velmora
