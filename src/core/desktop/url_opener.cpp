#include "core/desktop/url_opener.h"

#include <gio/gio.h>

#include "core/base/background_queue.h"
#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_web_url(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view scheme(url.data(), colon);
  return ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https");
}

bool open_web_url_now(const std::string& url, int limit_ms) {
  if (!is_web_url(url)) return false;
  // The launch runs in a context of this thread's own, given up (cancelled)
  // when the time is out: a handler that is D-Bus activated and never
  // answers holds nothing for long.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  struct Outcome {
    bool done = false;
    bool ok = false;
  } outcome;
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* raw = nullptr;
        out->ok = g_app_info_launch_default_for_uri_finish(result, &raw);
        const GErrorPtr error(raw);
        out->done = true;
      },
      &outcome);
  const gint64 end = g_get_monotonic_time() + gint64{limit_ms} * 1000;
  GSource* limit = g_timeout_source_new(static_cast<guint>(limit_ms));
  g_source_set_callback(
      limit,
      [](gpointer c) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(c));
        return G_SOURCE_REMOVE;
      },
      cancellable.get(), nullptr);
  g_source_attach(limit, context);
  // Wakes the wait below once the grace is over too.
  GSource* grace = g_timeout_source_new(static_cast<guint>(limit_ms) + 1000);
  g_source_set_callback(
      grace, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(grace, context);
  while (!outcome.done) {
    g_main_context_iteration(context, TRUE);
    // A launch that ignores its cancellable is left behind after a grace;
    // nothing runs this context afterwards, so its callback never comes.
    if (g_get_monotonic_time() >= end + 1000 * 1000) break;
  }
  for (GSource* source : {limit, grace}) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_context_pop_thread_default(context);
  // An abandoned launch still holds the context; it goes with its last ref.
  g_main_context_unref(context);
  return outcome.done && outcome.ok;
}

bool open_login_url(const std::string& url) {
  // A login URL comes from the network's controller: only web pages are
  // handed to the desktop, never a file: URL or a custom scheme's handler.
  if (!is_web_url(url)) return false;
  // Never destroyed: its thread may outlive static destruction.
  static auto* opener = new BackgroundQueue(4, "velmora-open");
  opener->queue({[url] { open_web_url_now(url); }, nullptr, ""});
  return true;
}

}  // namespace velmora
