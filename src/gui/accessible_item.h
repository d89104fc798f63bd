// What an ImGui widget of ours is, said right after it is drawn: the widget reports
// itself to the accessibility tree under the window (or the dialog) being shown, keyed
// by its role and name, and becomes the focus when ImGui's keyboard focus is on it. Costs one
// test while no assistive technology listens.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "gui/accessibility.h"

namespace orvek::gui {

// The tree and window node that items report into, set by Frame::show_viewport around
// the window's content (none outside it).
void set_accessible_window(AccessibleTree* tree, NodeId window);

// The last ImGui item as a widget: `role` and `name`, `checked` for a check box, the
// label that names it. Returns its node (0 while the tree is inactive).
NodeId accessible_item(AccessibleRole role, std::string_view name, bool checked = false, NodeId labelled_by = 0);

// The keyboard is on `node` (for dialogs that keep their own focus instead of ImGui's).
void accessible_focus(NodeId node);
// The action an assistive technology can call on `node`; it runs at the start of a
// later frame.
void accessible_action(NodeId node, std::function<void()> action);

// A text that labels the next field (drawn as the last ImGui item).
inline NodeId accessible_label(std::string_view text) { return accessible_item(AccessibleRole::Label, text); }

// Items reported while it lives go under a node of their own: a dialog drawn inside the
// window ("Suche/ersetze").
class AccessibleGroup {
public:
    AccessibleGroup(std::string_view key, AccessibleRole role, std::string_view name);
    ~AccessibleGroup();
    AccessibleGroup(const AccessibleGroup&) = delete;
    AccessibleGroup& operator=(const AccessibleGroup&) = delete;

private:
    NodeId previous_ = 0;
    bool active_ = false;
};

}  // namespace orvek::gui
