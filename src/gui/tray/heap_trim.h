// Giving freed heap back to the system. A menu update, and every answer to a
// panel that asks for the menu's layout, free tens of megabytes in small
// pieces spread over the heap at the scale of a big node; the allocator
// keeps those pages, so the tray's resident size would ratchet up with each.
// A trim shortly afterwards keeps it near what the menu needs.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Trims once, on the main loop, a moment from now, when the memory is back
// with the allocator (a reply is freed once it went out, on GDBus's thread).
// Requests meanwhile make no further trim. Any thread.
void tray_heap_trim_soon(void);

#ifdef __cplusplus
}
#endif
