// Giving freed heap back to the system. A menu update, and every answer to a
// panel that asks for the menu's layout, free tens of megabytes in small
// pieces spread over the heap at the scale of a big node; the allocator
// keeps those pages, so the tray's resident size would ratchet up with each.
// A trim shortly afterwards keeps it near what the menu needs.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// GLib 2.74 keeps what its slice allocator frees (the small values a panel's
// layout is built of) in caches of its own, which no trim reaches: tens of
// megabytes after a panel asks the server for a big tree. Its setting is
// read as GLib loads, so this starts the process again, once, with GLib on
// the plain allocator, unless the user chose a setting. `executable` is the
// running program's own path (so that it keeps its name in process lists).
// Call first thing, before any other thread exists; returns only when
// nothing was restarted.
void tray_heap_plain_glib_allocator(const char* executable, char** argv);

// Trims once, on the main loop, a moment from now, when the memory is back
// with the allocator (a reply is freed once it went out, on GDBus's thread).
// Requests meanwhile make no further trim. Any thread.
void tray_heap_trim_soon(void);

#ifdef __cplusplus
}
#endif
