// The text the About window shows.
#pragma once

#include <string>
#include <string_view>

namespace velmora::about {

// Begins with "\n", names the version, the maker and the credited
// open-source software, one line each; no trailing newline.
std::string about_text(std::string_view version);

}  // namespace velmora::about
