/*
 * Connects the process to its gettext catalogues and fills placeholders in translated templates.
 * init_translations adopts the environment's locale, then binds the text domain to the directory
 * locale_dir picks.
 */
#include "core/base/i18n.h"

#include <clocale>
#include <cstdlib>
#include <vector>

namespace velmora {

std::string locale_dir(const char* installed_dir) {
  // Only a directory is taken from the environment: a catalogue holds texts,
  // and the texts are filled by fill(), never used as printf formats.
  const char* override_dir = std::getenv(kLocaleDirVariable);
  // A relative path, or one that is not an existing directory, is ignored and the installed
  // directory is used.
  if (override_dir != nullptr && override_dir[0] == '/' &&
      g_file_test(override_dir, G_FILE_TEST_IS_DIR)) {
    return override_dir;
  }
  return installed_dir;
}

void init_translations(const char* installed_dir) {
  std::setlocale(LC_ALL, "");
  const std::string dir = locale_dir(installed_dir);
  bindtextdomain(kTextDomain, dir.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  textdomain(kTextDomain);
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> args(values);
  std::string out;
  out.reserve(pattern.size() + 32);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      std::size_t j = i + 1;
      std::size_t index = 0;
      // Reads at most three digits, so "{1234}" is not a placeholder and is copied as it stands.
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && j - i <= 3) {
        index = index * 10 + static_cast<std::size_t>(pattern[j] - '0');
        ++j;
      }
      if (j < pattern.size() && pattern[j] == '}') {
        // "{2}" picks args[1] and leaves the "{}" counter alone. "{0}" wraps to a huge index,
        // which the size check below drops.
        const std::size_t chosen = j == i + 1 ? next++ : index - 1;
        if (chosen < args.size()) out.append(args[chosen]);
        i = j + 1;
        continue;
      }
    }
    out.push_back(pattern[i]);
    ++i;
  }
  return out;
}

}  // namespace velmora
