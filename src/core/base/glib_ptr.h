// Owning pointers for GLib's C handles, with their deleters written once.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace velmora {

// Gives up one reference, so the pointer must own one; a borrowed object needs g_object_ref first.
// unique_ptr skips the deleter when it holds null.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Expects a full reference: a floating variant must be sunk before it is wrapped.
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace velmora
