// The fixed-layout records the menu model hands the native tray layer. The
// records' pointers are owned by the model; the native layer only reads
// them and hands a row's own address back to its callback.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The `reserved` text that makes a row a check row even while unticked.
#define TRAY_ROW_CHECKMARK "checkmark"
// The `reserved` text of an information row: no action, reached by the
// keyboard, drawn as a detail rather than a choice.
#define TRAY_ROW_INFORMATION "information"

// A submenu's rows the model keeps packed while no menu shows them (a big
// node's submenus hold tens of thousands of rows nobody opened); the model
// makes them records on demand (tray_row_children).
typedef struct CTrayFolded CTrayFolded;

// One menu row; an array of rows ends with a row whose `text` is null.
typedef struct CTrayMenu {
  const char* text;      // label; exactly "-" makes a separator
  const char* reserved;  // TRAY_ROW_CHECKMARK: a check row ("-" in separators built by the model)
  int32_t disabled;      // non-zero: shown insensitive
  int32_t checked;       // non-zero: a check row with its mark set (ignored for submenu rows)
  void (*cb)(struct CTrayMenu* row);  // called with the row's address on activation
  void* context;                      // the model's action; only carried here
  struct CTrayMenu* submenu;          // non-null: this row opens that child menu
  const char* description;            // what screen readers add to the label; null: nothing
  // Non-null on a submenu row whose rows are packed: `submenu` stays null
  // until tray_row_children makes them.
  CTrayFolded* folded;
} CTrayMenu;

typedef struct CTray {
  const char* icon;  // icon file path
  CTrayMenu* menu;   // top-level rows
} CTray;

// Given by the model, main thread only: the child rows of submenu row
// `row`, made from its packed rows first when they are; they stay (at the
// same address) until the model installs new rows. Null for other rows.
CTrayMenu* tray_row_children(CTrayMenu* row);

// Given by the model, any thread: how many rows `folded` holds at every
// level, and whether two packed row sets show and do the same.
size_t tray_folded_count(const CTrayFolded* folded);
int tray_folded_same(const CTrayFolded* a, const CTrayFolded* b);

// A hold on packed rows that outlives the model's records, read from any
// thread (the layout a panel asks for is built from it on GDBus's thread).
typedef struct CTrayRowsHold CTrayRowsHold;
CTrayRowsHold* tray_folded_hold(const CTrayFolded* folded);
void tray_rows_hold_free(CTrayRowsHold* hold);
// Makes the held rows records for reading (their rows run nothing), gives
// them to `read` with `data`, then frees them.
void tray_rows_hold_read(const CTrayRowsHold* hold, void (*read)(const CTrayMenu* rows, void* data),
                         void* data);

#ifdef __cplusplus
}
#endif
