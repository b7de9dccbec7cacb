#include "core/tray/host_presence.h"

#include "core/base/i18n.h"

namespace velmora {

HostPresence::HostPresence(Clock::time_point now, Duration grace)
    : grace_(grace), unhosted_since_(now) {}

void HostPresence::hosted(bool yes, Clock::time_point now) {
  if (yes == hosted_) return;
  hosted_ = yes;
  if (yes) {
    // A host was seen: losing it later is a new stretch, said again.
    told_ = false;
  } else {
    unhosted_since_ = now;
  }
}

bool HostPresence::take_notice(Clock::time_point now) {
  if (hosted_ || told_ || now - unhosted_since_ < grace_) return false;
  told_ = true;
  return true;
}

std::optional<HostPresence::Clock::time_point> HostPresence::next_check() const {
  if (hosted_ || told_) return std::nullopt;
  return unhosted_since_ + grace_;
}

std::string no_host_notice_body(HostRemedy remedy) {
  switch (remedy) {
    case HostRemedy::TurnOnGnomeExtension:
      return _(
          "Velmora UI is running, but this desktop shows no status icons. Turn on GNOME "
          "Shell's AppIndicator extension to see its icon, or start Velmora UI again to open its "
          "menu in a window.");
    case HostRemedy::InstallGnomeExtension: {
      const char* pattern =
          // TRANSLATORS: {} is the name of a Debian package; "AppIndicator and
          // KStatusNotifierItem Support" is the extension's name as GNOME's
          // Extensions application shows it, and "Extensions" that application.
          _("Velmora UI is running, but this desktop shows no status icons. To see its icon, "
            "install the package {}, log in again and turn on \"AppIndicator and "
            "KStatusNotifierItem Support\" in Extensions. Until then, start Velmora UI again to "
            "open its menu in a window.");
      return fill(pattern, {kGnomeAppIndicatorPackage});
    }
    case HostRemedy::DesktopNeedsTray:
      break;
  }
  return _(
      "Velmora UI is running, but this desktop shows no status icons: it needs a system "
      "tray or a StatusNotifierItem host to show its icon. Until then, start Velmora UI again "
      "to open its menu in a window.");
}

}  // namespace velmora
