// Product data shown by the About window: who makes the application and the
// open-source software this build really uses. Kept here, in one place.
#pragma once

#include <array>
#include <string_view>

namespace velmora::about {

inline constexpr std::string_view kCopyrightLine =
    "Copyright (c) 2026 The Velmora UI Authors. Released under the MIT License.";

// One " * " credit line per library linked into the application, each with
// its web address. The window toolkit is our own layer over GTK.
inline constexpr std::array<std::string_view, 4> kCreditLines = {
    " * GTK 3, by the GTK Team: https://www.gtk.org",
    " * libayatana-appindicator, by the Ayatana Indicators project: "
    "https://github.com/AyatanaIndicators/libayatana-appindicator",
    " * JSON for Modern C++, by Niels Lohmann: https://github.com/nlohmann/json",
    " * Boost (Asio, Beast), by the Boost authors: https://www.boost.org",
};

}  // namespace velmora::about
