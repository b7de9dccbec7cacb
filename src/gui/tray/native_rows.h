// What the two native menus (the exported item tree and the GTK menu) share
// about the rows they show.
#pragma once

#include <atk/atk.h>
#include <glib.h>
#include <string.h>

#include "gui/tray/tray_records.h"

// Object data key of the row an item shows, replaced at every update.
#define VELMORA_TRAY_ROW_KEY "velmora-tray-row"

typedef enum { ROW_SEPARATOR, ROW_PLAIN, ROW_CHECK, ROW_SUBMENU } RowKind;

// A row whose text is exactly "-" is a separator; one with a child array
// (made or packed) a submenu; one marked as a check row (or ticked) a check row; every other
// row a plain one, which panels show without a check box.
static inline RowKind row_kind(const CTrayMenu* row) {
  if (strcmp(row->text, "-") == 0) return ROW_SEPARATOR;
  if (row->submenu != NULL || row->folded != NULL) return ROW_SUBMENU;
  const int marked = row->reserved != NULL && strcmp(row->reserved, TRAY_ROW_CHECKMARK) == 0;
  return marked || row->checked != 0 ? ROW_CHECK : ROW_PLAIN;
}

// An information row is a plain one that no panel or menu shows greyed.
static inline int row_is_information(const CTrayMenu* row) {
  return row->reserved != NULL && strcmp(row->reserved, TRAY_ROW_INFORMATION) == 0;
}

// A row's text as screen readers should say it, when that differs from the
// text: the tabs and spaces that line up or pad the label collapsed (each
// run one space, none at the ends). Null when the text is already so; else
// a new string for g_free.
static inline int row_is_spoken_as_shown(const char* text) {
  if (text[0] == ' ') return 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\t' || *c == '\n' || *c == '\r') return 0;
    if (*c == ' ' && (c[1] == ' ' || c[1] == '\0')) return 0;
  }
  return 1;
}

static inline char* row_spoken_text(const char* text) {
  // Most labels are read as they are: those cost no copy.
  if (row_is_spoken_as_shown(text)) return NULL;
  const size_t length = strlen(text);
  char* spoken = g_malloc(length + 1);
  char* out = spoken;
  int blank = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
      blank = 1;
      continue;
    }
    if (blank && out != spoken) *out++ = ' ';
    blank = 0;
    *out++ = *c;
  }
  *out = '\0';
  if (strcmp(spoken, text) == 0) {
    g_free(spoken);
    return NULL;
  }
  return spoken;
}

// What screen readers get of a row shown by a GTK widget (a menu item, or
// a widget of the menu window): its text without the blanks that line it
// up as its name, and its description (a network's, with its status). Only
// what differs is set.
static inline void row_name_accessible(AtkObject* accessible, const CTrayMenu* row) {
  char* spoken = row_spoken_text(row->text);
  const char* name = spoken != NULL ? spoken : row->text;
  if (g_strcmp0(atk_object_get_name(accessible), name) != 0) atk_object_set_name(accessible, name);
  g_free(spoken);
  const char* description = row->description != NULL ? row->description : "";
  if (g_strcmp0(atk_object_get_description(accessible), description) != 0) {
    atk_object_set_description(accessible, description);
  }
}
