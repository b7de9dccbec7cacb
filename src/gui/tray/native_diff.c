#include "gui/tray/native_diff.h"

gboolean tray_rows_diff(const TrayRowsDiff* diff, void* parent, CTrayMenu* rows, void* data) {
  gboolean changed = FALSE;
  // A copy: elements are replaced while walking.
  GList* elements = diff->elements(parent);
  GList* next = elements;
  guint position = 0;
  for (CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row, ++position) {
    void* element = next != NULL ? next->data : NULL;
    if (element != NULL) next = next->next;
    if (element != NULL && diff->fits(element, row)) {
      if (diff->refresh(parent, element, row, data)) changed = TRUE;
      continue;
    }
    // A row of another kind in this place: the old element makes way.
    if (element != NULL) diff->remove(parent, element);
    diff->insert(parent, row, position, data);
    changed = TRUE;
  }
  for (; next != NULL; next = next->next) {
    diff->remove(parent, next->data);
    changed = TRUE;
  }
  g_list_free(elements);
  return changed;
}
