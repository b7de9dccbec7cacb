// The one diff of rows against what shows them, for the exported tree, the
// GTK menu and the menu window alike: place by place, an element that can
// show the row (one of its kind) is kept and brought to it; one of another
// kind makes way for a new one; elements past the last row go, and rows past
// the last element get new ones.
#pragma once

#include <glib.h>

#include "gui/tray/tray_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TrayRowsDiff {
  // The elements showing the rows now, in order: a new list (its elements
  // are borrowed).
  GList* (*elements)(void* parent);
  // Whether `element` can show `row`.
  gboolean (*fits)(void* element, const CTrayMenu* row);
  // Brings `element` to `row`; returns whether anything seen changed.
  gboolean (*refresh)(void* parent, void* element, CTrayMenu* row, void* data);
  void (*remove)(void* parent, void* element);
  // A new element for `row` at `position`.
  void (*insert)(void* parent, CTrayMenu* row, guint position, void* data);
} TrayRowsDiff;

// Makes `parent`'s elements show `rows` (ended by a row with a null text,
// or null); returns whether anything seen changed (an element kept and
// changed, added or removed). `data` goes to refresh and insert.
gboolean tray_rows_diff(const TrayRowsDiff* diff, void* parent, CTrayMenu* rows, void* data);

#ifdef __cplusplus
}
#endif
