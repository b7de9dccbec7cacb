// How the desktop knows the application: the names shared by the desktop
// entries, the icon, the metainfo, the windows and the session bus. The
// build's install rules use the same values (CMakeLists.txt).
#pragma once

namespace velmora {

// The desktop entry's id (without ".desktop"), the metainfo's component id,
// the icon's name in the theme, and the tray's well-known session-bus name.
inline constexpr const char* kAppId = "io.velmora.VelmoraUI";
// Both parts of the windows' WM_CLASS; the desktop entry's StartupWMClass.
inline constexpr const char* kWmClass = "velmora-ui";

}  // namespace velmora
