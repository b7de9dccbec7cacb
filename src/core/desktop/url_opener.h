// Opening login pages in the user's web browser.
#pragma once

#include <string>

namespace velmora {

// Whether the URL's scheme is http or https (compared case-insensitively).
bool is_web_url(const std::string& url);

// Hands an http or https URL to the desktop's default handler; any other
// scheme is refused. True when the desktop accepted it.
bool open_login_url(const std::string& url);

}  // namespace velmora
