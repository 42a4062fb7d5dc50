/*
 * Named constructors for MenuEntry: each sets the kind and only the fields that kind uses, leaving
 * every other field at the struct's defaults.
 */
#include "platform/menus.h"

namespace mirval::platform {

// An Item keeps checked false and an empty children list; the accelerator stays empty unless one
// is given.
MenuEntry MenuEntry::item(std::string id, std::string label, bool enabled,
                          std::string accelerator) {
  MenuEntry e;
  e.kind = MenuEntryKind::Item;
  e.id = std::move(id);
  e.label = std::move(label);
  e.enabled = enabled;
  e.accelerator = std::move(accelerator);
  return e;
}

MenuEntry MenuEntry::check(std::string id, std::string label, bool checked, bool enabled) {
  MenuEntry e;
  e.kind = MenuEntryKind::Check;
  e.id = std::move(id);
  e.label = std::move(label);
  e.checked = checked;
  e.enabled = enabled;
  return e;
}

// A separator has an empty id and label and keeps the default enabled = true.
MenuEntry MenuEntry::separator() {
  MenuEntry e;
  e.kind = MenuEntryKind::Separator;
  return e;
}

// A submenu gets no id of its own; only its child entries carry ids.
MenuEntry MenuEntry::submenu(std::string label, std::vector<MenuEntry> children, bool enabled) {
  MenuEntry e;
  e.kind = MenuEntryKind::Submenu;
  e.label = std::move(label);
  e.children = std::move(children);
  e.enabled = enabled;
  return e;
}

}  // namespace mirval::platform
