#include "core/service/polkit_admin.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '$';
}

void collect(std::string_view text, std::string_view kind, std::vector<std::string>& out) {
  for (std::size_t at = text.find(kind); at != std::string_view::npos;
       at = text.find(kind, at + kind.size())) {
    std::size_t end = at + kind.size();
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (end == at + kind.size()) continue;
    std::string identity(text.substr(at, end - at));
    if (std::find(out.begin(), out.end(), identity) == out.end()) out.push_back(identity);
  }
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files of `dir` ending in `suffix`, in name order; none when the
// directory cannot be read.
std::vector<std::filesystem::path> files_in(const char* dir, std::string_view suffix) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<std::string> admin_identities_in(std::string_view text) {
  std::vector<std::string> found;
  if (text.find("addAdminRule") == std::string_view::npos &&
      text.find("AdminIdentities") == std::string_view::npos) {
    return found;
  }
  collect(text, "unix-group:", found);
  collect(text, "unix-user:", found);
  return found;
}

std::vector<std::string> polkit_admin_identities() {
  std::vector<std::string> identities;
  const std::pair<const char*, const char*> places[] = {
      {"/etc/polkit-1/rules.d", ".rules"},
      {"/usr/share/polkit-1/rules.d", ".rules"},
      {"/etc/polkit-1/localauthority.conf.d", ".conf"},
  };
  for (const auto& [dir, suffix] : places) {
    for (const auto& file : files_in(dir, suffix)) {
      for (std::string& identity : admin_identities_in(read_text(file))) {
        if (std::find(identities.begin(), identities.end(), identity) == identities.end()) {
          identities.push_back(std::move(identity));
        }
      }
    }
  }
  if (identities.empty()) identities = {"unix-group:sudo", "unix-group:wheel", "unix-user:0"};
  return identities;
}

bool is_admin_identity(uid_t uid, const std::string& user, const std::vector<std::string>& groups,
                       const std::vector<std::string>& identities) {
  if (uid == 0) return true;
  const std::string uid_text = std::to_string(uid);
  for (const std::string& identity : identities) {
    if (identity == "unix-user:" + user || identity == "unix-user:" + uid_text) return true;
    for (const std::string& group : groups) {
      if (identity == "unix-group:" + group) return true;
    }
  }
  return false;
}

bool current_user_is_polkit_admin() {
  const uid_t uid = ::getuid();
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    // Unknown to the user database: nothing to tell, keep polkit's words.
    return true;
  }
  const std::string user = pw.pw_name;
  int count = 64;
  std::vector<gid_t> gids(static_cast<std::size_t>(count));
  if (getgrouplist(pw.pw_name, pw.pw_gid, gids.data(), &count) < 0) {
    gids.resize(static_cast<std::size_t>(count));
    if (getgrouplist(pw.pw_name, pw.pw_gid, gids.data(), &count) < 0) return true;
  }
  gids.resize(static_cast<std::size_t>(count));
  std::vector<std::string> groups;
  std::vector<char> gbuf(65536);
  for (gid_t gid : gids) {
    struct group gr {};
    struct group* g = nullptr;
    if (getgrgid_r(gid, &gr, gbuf.data(), gbuf.size(), &g) == 0 && g != nullptr) {
      groups.emplace_back(g->gr_name);
    }
  }
  return is_admin_identity(uid, user, groups, polkit_admin_identities());
}

}  // namespace velmora
