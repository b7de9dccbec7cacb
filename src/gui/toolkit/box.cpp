// Boxes: children stacked in append order, stretchy ones sharing the room.
#include "gui/toolkit/control.h"

namespace {

// Space between the children of a padded box, in pixels.
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 6;

}  // namespace

struct uiBox : uiControl {
  explicit uiBox(GtkOrientation orientation)
      : uiControl(gtk_box_new(orientation, 0)), orientation(orientation) {}

  ~uiBox() override {
    for (auto& child : children) {
      // A destroyed window has already taken its descendants apart.
      if (gtk_widget_get_parent(child->widget()) == widget()) {
        gtk_container_remove(GTK_CONTAINER(widget()), child->widget());
      }
      child->parent = nullptr;
    }
  }

  GtkOrientation orientation;
  bool padded = false;
  std::vector<std::unique_ptr<uiControl>> children;
};

uiBox* uiNewVerticalBox() {
  return new uiBox(GTK_ORIENTATION_VERTICAL);
}

uiBox* uiNewHorizontalBox() {
  return new uiBox(GTK_ORIENTATION_HORIZONTAL);
}

void uiBoxAppend(uiBox* b, uiControl* child, int stretchy) {
  child->parent = b;
  b->children.emplace_back(child);
  // Only the box's own expand flag: a stretchy child must not make the
  // box around this one stretchy too.
  gtk_box_pack_start(GTK_BOX(b->widget()), child->widget(), stretchy != 0, TRUE, 0);
}

int uiBoxNumChildren(uiBox* b) {
  return static_cast<int>(b->children.size());
}

int uiBoxPadded(uiBox* b) {
  return b->padded ? 1 : 0;
}

void uiBoxSetPadded(uiBox* b, int padded) {
  b->padded = padded != 0;
  const int spacing =
      b->orientation == GTK_ORIENTATION_HORIZONTAL ? kHorizontalPadding : kVerticalPadding;
  gtk_box_set_spacing(GTK_BOX(b->widget()), b->padded ? spacing : 0);
}
