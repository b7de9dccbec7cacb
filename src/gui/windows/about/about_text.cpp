#include "gui/windows/about/about_text.h"

#include "core/base/bidi_isolation.h"
#include "core/base/i18n.h"
#include "core/shell/run_modes.h"
#include "gui/windows/about/product_info.h"

namespace velmora::about {

std::string about_text(std::string_view version) {
  std::string text;
  text += "\n";
  // The version is the service's text.
  text += "Velmora " + isolate_direction(version) + "\n";
  text += std::string(_("Desktop System Tray UI")) + "\n";
  text += std::string(_(kCopyrightLine)) + "\n";
  text += "\n";
  // TRANSLATORS: the installed Velmora UI's own version follows (the line
  // above names the service's), so that a user can confirm an upgrade.
  text += fill(_("Velmora UI {}"), {ui_version()}) + "\n";
  text += "\n";
  text += std::string(
              _("This UI application contains the following additional open source software:")) +
          "\n";
  text += "\n";
  for (std::size_t i = 0; i < kCreditLines.size(); ++i) {
    if (i != 0) text += "\n";
    text += _(kCreditLines[i]);
  }
  return text;
}

}  // namespace velmora::about
