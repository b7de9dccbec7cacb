// Product data shown by the About window: who makes the application and the
// open-source software this build really uses. Kept here, in one place.
#pragma once

#include <array>

#include "core/base/i18n.h"

namespace velmora::about {

// Translated where they are shown.
inline constexpr const char* kCopyrightLine =
    N_("Copyright (c) 2026 The Velmora UI Authors. Released under the MIT License.");

// One " * " credit line per library linked into the application, each with
// its web address. The window toolkit is our own layer over GTK.
inline constexpr std::array<const char*, 4> kCreditLines = {
    // TRANSLATORS: credit lines: keep " * ", the names of the software and
    // their web addresses as they are.
    N_(" * GTK 3, by the GTK Team: https://www.gtk.org"),
    N_(" * libayatana-appindicator, by the Ayatana Indicators project: "
       "https://github.com/AyatanaIndicators/libayatana-appindicator"),
    N_(" * JSON for Modern C++, by Niels Lohmann: https://github.com/nlohmann/json"),
    N_(" * Boost (Asio, Beast), by the Boost authors: https://www.boost.org"),
};

}  // namespace velmora::about
