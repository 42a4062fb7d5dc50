// Program menus as GTK menus: what a person sees in them and what a click reports.

#include "platform/gtk/gtk_menu_builder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace mirval::platform::gtk {
namespace {

// Children are copied in menu order. Only the GList is freed, since the container keeps the
// widgets.
std::vector<GtkWidget*> items_of(GtkWidget* menu) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) out.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  return out;
}

// Returns "" when the item's child is not an accel label or has no key bound. Otherwise the key is
// named the GTK way, so "CmdOrCtrl+N" reads "<Primary>n". The string GTK allocates is freed after
// copying.
std::string accelerator_text(GtkWidget* item) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (!GTK_IS_ACCEL_LABEL(label)) return {};
  guint key = 0;
  GdkModifierType mods{};
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
  if (key == 0) return {};
  char* text = gtk_accelerator_name(key, mods);
  std::string out = text;
  g_free(text);
  return out;
}

class GtkMenuBuilderTest : public ::testing::Test {
 protected:
  // gtk_init_check fails without a display. The assertion then ends the case before any widget
  // call is made.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

// Labels come from pages' and translators' text: an underscore or markup in them is shown as
// written, never taken for a mnemonic or for markup.
TEST_F(GtkMenuBuilderTest, LabelsAreLiteralAndEveryEntryKeepsItsState) {
  Menu menu;
  menu.entries = {
      MenuEntry::item("am.file.new_chat", "_New chat", true, "CmdOrCtrl+N"),
      MenuEntry::check("am.view.theme", "Dark <b>theme</b>", true),
      MenuEntry::separator(),
      MenuEntry::submenu("Files & more", {MenuEntry::item("cm.1.file.0", "report_Q1.pdf"),
                                          MenuEntry::item("cm.1.none", "No files", false)}),
  };
  std::vector<std::string> clicked;
  // Every click reports the entry's id to this callback, and the test records the ids in order.
  BuiltMenu built = build_menu(menu, [&](const std::string& id) { clicked.push_back(id); });

  auto items = items_of(built.menu.get());
  ASSERT_EQ(items.size(), 4u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "_New chat");
  // With use_underline off, the underscore is shown rather than taken as a mnemonic.
  EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(items[0])));
  EXPECT_EQ(accelerator_text(items[0]), "<Primary>n");
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[1]));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[1])), "Dark <b>theme</b>");
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[1])));
  // `checks` maps a check entry's id to its widget, so the caller can later read or set its mark.
  EXPECT_EQ(built.checks.at("am.view.theme"), GTK_CHECK_MENU_ITEM(items[1]));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[2]));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[3])), "Files & more");

  GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[3]));
  ASSERT_TRUE(sub);
  auto files = items_of(sub);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(files[0])), "report_Q1.pdf");
  EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(files[0])));
  EXPECT_TRUE(gtk_widget_get_sensitive(files[0]));
  // The entry built with `false` is insensitive; the one without that argument stays clickable.
  EXPECT_FALSE(gtk_widget_get_sensitive(files[1]));

  // A check item has flipped its mark by the time its click is reported.
  bool mark_when_reported = true;
  clicked.clear();
  // The callback reads `again` by reference. That is valid only because the items are activated
  // after build_menu has returned and `again` holds its result.
  BuiltMenu again = build_menu(menu, [&](const std::string& id) {
    clicked.push_back(id);
    if (id == "am.view.theme")
      mark_when_reported = gtk_check_menu_item_get_active(again.checks.at("am.view.theme"));
  });
  auto fresh = items_of(again.menu.get());
  // gtk_menu_item_activate emits the signal synchronously, so `clicked` fills in call order
  // without pumping a loop.
  gtk_menu_item_activate(GTK_MENU_ITEM(fresh[0]));
  gtk_menu_item_activate(GTK_MENU_ITEM(fresh[1]));
  gtk_menu_item_activate(
      GTK_MENU_ITEM(items_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(fresh[3])))[0]));
  EXPECT_EQ(clicked,
            (std::vector<std::string>{"am.file.new_chat", "am.view.theme", "cm.1.file.0"}));
  // The mark started active, so reading false inside the callback shows the toggle happened before
  // the report.
  EXPECT_FALSE(mark_when_reported);
}

}  // namespace
}  // namespace mirval::platform::gtk
