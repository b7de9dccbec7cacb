// Where the native layer's C code calls a listener, which may be C++ code
// (the tray loop's, the no-host notice's): the call goes through the one
// rule for failures caught where C calls into ours (core/base/c_edge.h), so
// that nothing unwinds through GTK's, GLib's or GDBus's frames.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// `listener(data)`, or nothing when it is null; `where` names the callback.
void tray_edge_call(const char* where, void (*listener)(void* data), void* data);
// `listener(value, data)`, or nothing when it is null.
void tray_edge_call_int(const char* where, void (*listener)(int value, void* data), int value,
                        void* data);

#ifdef __cplusplus
}
#endif
