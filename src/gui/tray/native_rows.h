// What the two native menus (the exported item tree and the GTK menu) share
// about the rows they show.
#pragma once

#include <string.h>

#include "gui/tray/tray_records.h"

// Object data key of the row an item shows, replaced at every update.
#define VELMORA_TRAY_ROW_KEY "velmora-tray-row"

typedef enum { ROW_SEPARATOR, ROW_PLAIN, ROW_CHECK, ROW_SUBMENU } RowKind;

// A row whose text is exactly "-" is a separator; one with a child array a
// submenu; one marked as a check row (or ticked) a check row; every other
// row a plain one, which panels show without a check box.
static inline RowKind row_kind(const CTrayMenu* row) {
  if (strcmp(row->text, "-") == 0) return ROW_SEPARATOR;
  if (row->submenu != NULL) return ROW_SUBMENU;
  const int marked = row->reserved != NULL && strcmp(row->reserved, TRAY_ROW_CHECKMARK) == 0;
  return marked || row->checked != 0 ? ROW_CHECK : ROW_PLAIN;
}
