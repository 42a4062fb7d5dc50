#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gtk/gtk_object.h"
#include "platform/menus.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCheckMenuItem GtkCheckMenuItem;

namespace mirval::platform::gtk {

// Destroys a widget GTK itself holds (a menu sits in a pop-up window of its own), then drops our
// reference.
struct WidgetDestroy {
  void operator()(GtkWidget* widget) const noexcept;
};
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetDestroy>;

// A GtkMenu made from a program menu. UI thread.
struct BuiltMenu {
  WidgetPtr menu;
  // The check items by id, for marks set from outside.
  std::map<std::string, GtkCheckMenuItem*> checks;
};

// Labels are set as plain text (no mnemonics); an accelerator is shown, not bound. Every
// activated item reports its id to `on_click`; a check item has flipped its mark by then.
BuiltMenu build_menu(const Menu& menu, std::function<void(const std::string& id)> on_click);

}  // namespace mirval::platform::gtk
