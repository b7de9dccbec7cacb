// What the two native menus (the exported item tree and the GTK menu) share
// about the rows they show.
#pragma once

#include <string.h>

#include "gui/tray/native_tray.h"

// Object data key of the row an item shows, replaced at every update.
#define VELMORA_TRAY_ROW_KEY "velmora-tray-row"

typedef enum { ROW_SEPARATOR, ROW_CHECK, ROW_SUBMENU } RowKind;

// A row whose text is exactly "-" is a separator; one with a child array a
// submenu; every other row a check row.
static inline RowKind row_kind(const CTrayMenu* row) {
  if (strcmp(row->text, "-") == 0) return ROW_SEPARATOR;
  return row->submenu != NULL ? ROW_SUBMENU : ROW_CHECK;
}
