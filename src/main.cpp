// Entry point: common start-up, then one of the five roles by run mode.
#include <string>
#include <vector>

#include "core/base/application_paths.h"
#include "core/base/i18n.h"
#include "core/base/text.h"
#include "core/shell/app_identity.h"
#include "core/shell/run_modes.h"
#include "gui/toolkit/ui.h"
#include "gui/tray/heap_trim.h"
#include "gui/tray/tray_icon.h"
#include "gui/tray/tray_main.h"
#include "gui/windows/about/about_window.h"
#include "gui/windows/chat/chat_window.h"
#include "gui/windows/join/join_window.h"

int main(int argc, char** argv) {
  using namespace velmora;
  start_application();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(repair_utf8(argv[i]));
  const Invocation invocation = parse_invocation(args);
  if (invocation.mode == Mode::Tray) {
    tray_heap_plain_glib_allocator(application_paths().application_path.c_str(), argv);
  }
  const bool window = invocation.mode == Mode::About || invocation.mode == Mode::JoinPrompt ||
                      invocation.mode == Mode::SecureChat;
  // The tray and the windows speak the user's language; the command line's
  // messages and the privileged token copy stay as they are.
  if (window || invocation.mode == Mode::Tray) init_translations(VELMORA_INSTALLED_LOCALEDIR);
  if (window || invocation.mode == Mode::Tray) {
    // The windows (the tray's menu window too) show the tray's artwork and
    // belong to the desktop entry.
    const std::string_view icon = tray_icon_png();
    uiSetApplicationIdentity(kProgramName, kWmClass, icon.data(), icon.size());
  }
  switch (invocation.mode) {
    case Mode::Tray:
      return tray_main();
    case Mode::About:
      return run_about_window(invocation.argument);
    case Mode::JoinPrompt:
      return run_join_window();
    case Mode::SecureChat:
      return run_chat_window();
    case Mode::CopyAuthToken:
      return run_copy_authtoken(invocation.argument);
    case Mode::CopyAuthTokenMissingHome:
      return refuse_copy_authtoken_without_home();
    case Mode::Help:
      return print_usage();
    case Mode::Version:
      return print_version();
    case Mode::Unrecognized:
      return refuse_unrecognized_mode(invocation.argument);
  }
  return 1;
}
