// Translations through gettext. Every text a user sees is marked where it is
// written: _("...") for a text, N_("...") for one kept in a table and
// translated where it is used, P_(singular, plural, n) for a text that
// counts. The English texts are the message IDs, so with no catalogue (the
// C locale, an English desktop, a language without one) they show exactly
// as written. Templates hold "{}" placeholders, filled by fill() after the
// template is translated; a translation may write "{1}", "{2}"... to put
// them in another order. How to add a text: see the README.
#pragma once

#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "velmora-ui"
#endif
#include <glib/gi18n-lib.h>

#include <initializer_list>
#include <string>
#include <string_view>

// The plural form of a counting text (plain English keeps the singular
// message ID for every count where both forms are the same text).
#define P_(singular, plural, n) g_dngettext(GETTEXT_PACKAGE, singular, plural, n)

namespace velmora {

// The text domain, and where its catalogues are looked up: the directory in
// VELMORA_LOCALEDIR when that is an absolute path to a directory (the build
// tree's catalogues for tests), else `installed_dir`.
inline constexpr char kTextDomain[] = GETTEXT_PACKAGE;
inline constexpr char kLocaleDirVariable[] = "VELMORA_LOCALEDIR";

// Takes the user's locale from the environment and binds the text domain
// (UTF-8 output whatever the locale's charset). Called once at the start of
// every process that shows something: the tray and each window.
void init_translations(const char* installed_dir);

// The catalogue directory init_translations chooses for this environment.
std::string locale_dir(const char* installed_dir);

// `pattern` with its placeholders filled: each "{}" takes the next value,
// "{N}" (1-based) the Nth. Values are inserted as they are, never read as
// placeholders; a placeholder without a value is left out.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace velmora
