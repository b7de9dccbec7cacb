// Whether anything shows the tray's icon, and when to say that nothing
// does. Panels start late at login, so nothing is said before a grace time
// after the tray is up; a host that comes later ends the wait, and one that
// goes away starts it again. Pure: the caller gives the time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/base/i18n.h"

namespace velmora {

class HostPresence {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  static constexpr Duration kGrace = std::chrono::seconds(15);

  // The tray is up at `now`, with nothing known to host its icon yet.
  explicit HostPresence(Clock::time_point now, Duration grace = kGrace);

  // What the watch knows at `now`: something hosts the icon or not.
  void hosted(bool yes, Clock::time_point now);

  // True once per stretch without a host that has lasted the grace time:
  // the caller says so then. A stretch ends only when a host was seen.
  bool take_notice(Clock::time_point now);

  // When take_notice may next say yes, if ever (nothing while hosted or
  // once said for this stretch).
  std::optional<Clock::time_point> next_check() const;

  bool is_hosted() const { return hosted_; }

 private:
  Duration grace_;
  bool hosted_ = false;
  bool told_ = false;  // said for the stretch without a host that runs now
  Clock::time_point unhosted_since_;
};

// The ways a desktop without a host can be given one.
enum class HostRemedy {
  TurnOnGnomeExtension,   // GNOME Shell with the AppIndicator extension installed, off
  InstallGnomeExtension,  // GNOME Shell without the extension
  DesktopNeedsTray,       // anything else
};

// The one notice's body for `remedy`.
std::string no_host_notice_body(HostRemedy remedy);

// The package that brings GNOME Shell's AppIndicator extension.
inline constexpr char kGnomeAppIndicatorPackage[] = "gnome-shell-extension-appindicator";

// The notice's actions (translated where they are used).
inline constexpr char kOpenMenuWindowAction[] = N_("Open Menu Window");
inline constexpr char kTurnOnExtensionAction[] = N_("Turn On Extension");

}  // namespace velmora
