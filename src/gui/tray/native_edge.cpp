/*
 * Runs a C caller's listener inside at_c_edge, with or without an int ahead of its data.
 */
#include "gui/tray/native_edge.h"

#include "core/base/c_edge.h"

extern "C" void tray_edge_call(const char* where, void (*listener)(void* data), void* data) {
  // Null is normal here: tell_menu_opening passes menu_opening, which stays null until
  // tray_on_menu_opening sets it.
  if (listener == nullptr) return;
  velmora::at_c_edge(where, [&] { listener(data); });
}

extern "C" void tray_edge_call_int(const char* where, void (*listener)(int value, void* data),
                                   int value, void* data) {
  if (listener == nullptr) return;
  velmora::at_c_edge(where, [&] { listener(value, data); });
}
