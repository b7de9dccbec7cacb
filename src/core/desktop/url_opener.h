// Opening login pages in the user's web browser.
#pragma once

#include <string>

namespace velmora {

// Whether the URL's scheme is http or https (compared case-insensitively).
bool is_web_url(const std::string& url);

// How long the desktop may take to accept a URL before the attempt is given
// up.
inline constexpr int kOpenUrlTimeLimitMs = 5000;

// Hands an http or https URL to the desktop's default handler, on the
// opener's own thread (the caller never waits for the desktop or the
// handler it starts); any other scheme is refused. False when refused.
bool open_login_url(const std::string& url);

// The same hand-over on the calling thread, waiting at most `limit_ms`;
// true when the desktop accepted the URL.
bool open_web_url_now(const std::string& url, int limit_ms = kOpenUrlTimeLimitMs);

}  // namespace velmora
