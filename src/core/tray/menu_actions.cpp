#include "core/tray/menu_actions.h"

#include "core/desktop/clipboard.h"
#include "core/desktop/notify.h"
#include "core/desktop/url_opener.h"
#include "core/service/saved_networks.h"
#include "core/tray/children.h"

namespace velmora {
namespace {

// The copy program runs on the copy thread, never on the main one: a
// program that hangs is ended after its time limit, and the menu answers
// meanwhile. The notice leaves from that thread (notify only queues it).
void copy_and_announce(const std::string& text, const std::string& success_body) {
  copy_to_clipboard_in_background(
      text, [success_body](bool copied) { notify(copy_notification_body(copied, success_body)); });
}

}  // namespace

std::string copy_notification_body(bool copied, const std::string& success_body) {
  return copied ? success_body : std::string(_(kCopyFailedBody));
}

std::string address_without_prefix(const std::string& row) {
  return row.substr(0, row.find('/'));
}

std::string toggle_body(const std::string& member, bool checked) {
  return "{ \"" + member + "\": " + (checked ? "false" : "true") + " }";
}

TrayAction copy_address_action(std::string address) {
  // The node address is copied silently, whatever the outcome.
  return [address = std::move(address)] { copy_to_clipboard_in_background(address, nullptr); };
}

TrayAction copy_network_id_action(std::string id) {
  return [id = std::move(id)] { copy_and_announce(id, _("Copied network ID to clipboard.")); };
}

TrayAction copy_managed_address_action(std::string row) {
  return [row = std::move(row)] {
    copy_and_announce(address_without_prefix(row), _("Copied address to clipboard."));
  };
}

TrayAction copy_route_action(std::string row) {
  return
      [row = std::move(row)] { copy_and_announce(row, _("Copied managed route to clipboard.")); };
}

TrayAction open_login_url_action(std::string url) {
  return [url = std::move(url)] { open_login_url(url); };
}

TrayAction toggle_option_action(SharedClient client, std::string id, std::string member,
                                bool checked) {
  std::string path = network_path(id);
  std::string body = toggle_body(member, checked);
  return [client = std::move(client), path = std::move(path), body = std::move(body),
          id = std::move(id), member = std::move(member), checked] {
    // One hold of the lock: the switch shows its new state from the moment
    // its write is queued.
    auto guard = client->lock();
    guard->pending_options.set(id, member, !checked);
    guard->queue_post(path, body);
  };
}

TrayAction disconnect_action(SharedClient client, std::string id, std::string name,
                             std::string settings) {
  return [client = std::move(client), id = std::move(id), name = std::move(name),
          settings = std::move(settings)] {
    // One hold of the lock, so the file always matches the queue and map.
    auto guard = client->lock();
    guard->queue_delete(network_path(id));
    save_network(*guard, id, name, settings);
  };
}

TrayAction reconnect_action(SharedClient client, std::string id, std::string settings) {
  return [client = std::move(client), path = network_path(id), settings = std::move(settings)] {
    client->lock()->queue_post(path, settings);
  };
}

TrayAction forget_action(SharedClient client, std::string id) {
  return [client = std::move(client), id = std::move(id)] {
    auto guard = client->lock();
    forget_network(*guard, id);
  };
}

TrayAction join_window_action(TrayContext ctx) {
  return [ctx = std::move(ctx)]() mutable { request_join_window(ctx); };
}

TrayAction chat_window_action(TrayContext ctx) {
  return [ctx = std::move(ctx)]() mutable { start_chat_window(ctx); };
}

TrayAction about_window_action(TrayContext ctx, std::string version) {
  return [ctx = std::move(ctx), version = std::move(version)]() mutable {
    start_about_window(ctx, version);
  };
}

TrayAction quit_action(AtomicFlag quit_requested) {
  return [quit_requested = std::move(quit_requested)] { quit_requested->store(true); };
}

}  // namespace velmora
