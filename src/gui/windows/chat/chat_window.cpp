#include "gui/windows/chat/chat_window.h"

#include <cstdio>
#include <utility>

#include "core/base/application_paths.h"
#include "core/base/i18n.h"
#include "core/chat/hub_port.h"
#include "core/chat/hub_worker.h"

namespace velmora {
namespace chat {
namespace {

constexpr char kTitle[] = "Velmora";  // the product's name, not translated
constexpr int kWidth = 960;
constexpr int kHeight = 640;

Controls the_controls;

// Stretch 0 keeps the label at its natural size. The pointer is returned for labels whose text
// changes later; fixed headings ignore it.
uiLabel* append_label(uiBox* box, const char* text) {
  uiLabel* label = uiNewLabel(text);
  uiBoxAppend(box, uiControl(label), 0);
  return label;
}

// A label whose text may be long (service data, or a translation): it wraps
// rather than widening the window beyond the screen with large text.
uiLabel* append_wrapping_label(uiBox* box, const char* text) {
  uiLabel* label = append_label(box, text);
  uiLabelSetWrap(label, 1);
  return label;
}

// A one-line label that is cut with "…" when the window is narrow.
uiLabel* append_ellipsized_label(uiBox* box, const char* text) {
  uiLabel* label = append_label(box, text);
  uiLabelSetEllipsize(label, 1);
  return label;
}

uiBox* padded(uiBox* box) {
  uiBoxSetPadded(box, 1);
  return box;
}

}  // namespace

std::unique_ptr<ChatContext> CTX;

const Controls& controls() {
  return the_controls;
}

// main_window speaks for the whole struct, because build_window assigns all the controls together
// once they exist.
ChatContext* shown_context() {
  return the_controls.main_window != nullptr ? CTX.get() : nullptr;
}

void build_window() {
  Controls c;
  c.main_window = uiNewWindow(kTitle, kWidth, kHeight, 1);
  uiWindowSetMargined(c.main_window, 1);
  uiWindowOnClosing(c.main_window, on_window_close, nullptr);

  uiBox* main_box = padded(uiNewVerticalBox());
  append_label(main_box, "Velmora");
  // TRANSLATORS: ZuzUvu is the service's message hub; keep the name.
  c.core_status_label = append_ellipsized_label(main_box, _("Connecting to ZuzUvu…"));

  uiBox* network_row = padded(uiNewHorizontalBox());
  // TRANSLATORS: "_" marks the access key (Alt and that letter).
  uiLabel* network_label = uiNewMnemonicLabel(_("_Network"));
  uiBoxAppend(network_row, uiControl(network_label), 0);
  c.network_combo = uiNewCombobox();
  uiComboboxOnSelected(c.network_combo, on_network_changed, nullptr);
  uiLabelSetFor(network_label, uiControl(c.network_combo));
  uiBoxAppend(network_row, uiControl(c.network_combo), 1);
  uiBoxAppend(main_box, uiControl(network_row), 0);

  uiBox* body = padded(uiNewHorizontalBox());
  uiBox* contacts = padded(uiNewVerticalBox());
  append_label(contacts, _("Secure Chat"));
  // TRANSLATORS: a heading, in capitals where the language writes them.
  append_label(contacts, _("CONTACTS"));
  // TRANSLATORS: velmora-cli is the service's command; keep it.
  append_wrapping_label(contacts, _("Velmora core · same network as velmora-cli"));
  c.network_banner_label = append_wrapping_label(contacts, "");
  // TRANSLATORS: "_" marks the access key (Alt and that letter).
  uiLabel* search_label = uiNewMnemonicLabel(_("_Search"));
  uiBoxAppend(contacts, uiControl(search_label), 0);
  c.search_entry = uiNewEntry();
  uiEntryOnChanged(c.search_entry, on_search_changed, nullptr);
  uiLabelSetFor(search_label, uiControl(c.search_entry));
  uiBoxAppend(contacts, uiControl(c.search_entry), 0);
  c.peer_combo = uiNewCombobox();
  uiComboboxOnSelected(c.peer_combo, on_peer_changed, nullptr);
  // TRANSLATORS: the accessible name of the contact list.
  uiControlSetAccessibleName(uiControl(c.peer_combo), _("Contacts"));
  uiBoxAppend(contacts, uiControl(c.peer_combo), 1);
  c.selected_label = append_ellipsized_label(contacts, "");
  uiBoxAppend(body, uiControl(contacts), 0);

  uiBox* thread = padded(uiNewVerticalBox());
  c.thread_header_label = append_ellipsized_label(thread, _("Select a contact"));
  c.thread_view = uiNewMultilineEntry();
  uiMultilineEntrySetReadOnly(c.thread_view, 1);
  // TRANSLATORS: the accessible name of the conversation view.
  uiControlSetAccessibleName(uiControl(c.thread_view), _("Conversation"));
  uiBoxAppend(thread, uiControl(c.thread_view), 1);
  c.compose_entry = uiNewMultilineEntry();
  // TRANSLATORS: the accessible name of the box the user writes a message in.
  uiControlSetAccessibleName(uiControl(c.compose_entry), _("Message"));
  uiMultilineEntryOnSubmit(c.compose_entry, on_compose_submitted, nullptr);
  uiBoxAppend(thread, uiControl(c.compose_entry), 0);
  // TRANSLATORS: a button; "_" marks the access key (Alt and that letter).
  c.send_button = uiNewButton(_("_Send"));
  uiButtonOnClicked(c.send_button, on_send_clicked, nullptr);
  uiBoxAppend(thread, uiControl(c.send_button), 0);
  uiBoxAppend(body, uiControl(thread), 1);
  uiBoxAppend(main_box, uiControl(body), 1);

  uiWindowSetChild(c.main_window, uiControl(main_box));
  uiControlDisable(uiControl(c.send_button));
  uiControlDisable(uiControl(c.compose_entry));
  the_controls = c;
  if (CTX) CTX->thread_view = {};  // a new, empty view
}

void destroy_window() {
  uiWindow* window = the_controls.main_window;
  // Cleared before the widgets are destroyed, so that anything called meanwhile sees no window
  // rather than dangling pointers.
  the_controls = {};
  uiControlDestroy(uiControl(window));
}

}  // namespace chat

int run_chat_window() {
  using namespace chat;
  ServiceSession service = ServiceSession::for_application(application_paths().network_cache_path,
                                                           application_paths().application_path);
  service.sync();
  // The process never syncs again: what it found now holds for its life.
  if (!service.reachable()) {
    std::fputs(kServiceNotReachable, stderr);
    return 1;
  }
  const std::uint16_t hub_port = discover_hub_port(service);
  auto [commands, events] = spawn_zuzuvu(service.auth_token(), hub_port);
  CTX = std::make_unique<ChatContext>(std::move(commands), std::move(events), std::move(service));

  uiInitOptions options{};
  if (const char* error = uiInit(&options); error != nullptr) {
    std::fprintf(stderr, "Secure Chat cannot open its window: %s\n", error);
    uiFreeInitError(error);
    return 1;
  }
  uiOnShouldQuit(on_should_quit, nullptr);
  build_window();
  fill_network_combo();
  refill_peer_combo();
  uiTimer(kTimerMilliseconds, on_timer, nullptr);
  uiControlShow(uiControl(controls().main_window));
  uiMain();
  uiUninit();
  return 0;
}

}  // namespace velmora
