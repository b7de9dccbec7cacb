// The fixed-layout records the menu model hands the native tray layer. The
// records' pointers are owned by the model; the native layer only reads
// them and hands a row's own address back to its callback.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The `reserved` text that makes a row a check row even while unticked.
#define TRAY_ROW_CHECKMARK "checkmark"
// The `reserved` text of an information row: no action, reached by the
// keyboard, drawn as a detail rather than a choice.
#define TRAY_ROW_INFORMATION "information"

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
} CTrayMenu;

typedef struct CTray {
  const char* icon;  // icon file path
  CTrayMenu* menu;   // top-level rows
} CTray;

#ifdef __cplusplus
}
#endif
