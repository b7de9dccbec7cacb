#include "core/desktop/url_opener.h"

#include <gio/gio.h>

#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_web_url(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view scheme(url.data(), colon);
  return ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https");
}

bool open_login_url(const std::string& url) {
  // A login URL comes from the network's controller: only web pages are
  // handed to the desktop, never a file: URL or a custom scheme's handler.
  if (!is_web_url(url)) return false;
  GError* raw = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
  const GErrorPtr error(raw);
  return ok;
}

}  // namespace velmora
