/*
 * Builds a GTK search bar whose entry drives a WebKit view's find controller, and routes the
 * entry's signals into that controller. Typing fires search-changed, which reruns the search
 * through search(). Enter and next-match step forward, previous-match steps back, and stop-search
 * calls close(). Leaving search mode by any route, close() included, fires
 * notify::search-mode-enabled, whose handler finishes the find so the highlights clear. Every
 * connection passes this as user data and is dropped by disconnect_all in the destructor.
 */
#include "platform/gtk/gtk_find_bar.h"

#include "platform/gtk/gtk_compat.h"

namespace mirval::platform::gtk {
namespace {

// Case-insensitive, and wrapping so that stepping past the last match returns to the first.
constexpr guint FIND_OPTIONS =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

GtkFindBar::GtkFindBar(WebKitWebView* view) : m_view(view) {
  m_bar = gtk_search_bar_new();
  m_entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 32);
  gtk_container_add(GTK_CONTAINER(m_bar), m_entry);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(m_bar), GTK_ENTRY(m_entry));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(m_bar), TRUE);
  gtk_widget_show_all(m_bar);

  m_signals.connect(m_entry, "search-changed",
                    callback([](GtkSearchEntry*, gpointer self) noexcept {
                      static_cast<GtkFindBar*>(self)->search();
                    }),
                    this);
  m_signals.connect(
      m_entry, "activate", callback([](GtkEntry*, gpointer self) noexcept {
        auto* bar = static_cast<GtkFindBar*>(self);
        // search_next reuses the term and options of the last webkit_find_controller_search call,
        // so it only moves between the matches already found.
        webkit_find_controller_search_next(webkit_web_view_get_find_controller(bar->m_view));
      }),
      this);
  m_signals.connect(
      m_entry, "next-match", callback([](GtkSearchEntry*, gpointer self) noexcept {
        auto* bar = static_cast<GtkFindBar*>(self);
        webkit_find_controller_search_next(webkit_web_view_get_find_controller(bar->m_view));
      }),
      this);
  m_signals.connect(
      m_entry, "previous-match", callback([](GtkSearchEntry*, gpointer self) noexcept {
        auto* bar = static_cast<GtkFindBar*>(self);
        webkit_find_controller_search_previous(webkit_web_view_get_find_controller(bar->m_view));
      }),
      this);
  m_signals.connect(m_entry, "stop-search", callback([](GtkSearchEntry*, gpointer self) noexcept {
                      static_cast<GtkFindBar*>(self)->close();
                    }),
                    this);
  // The close button and Escape both end the search mode; the highlights go with it.
  m_signals.connect(
      m_bar, "notify::search-mode-enabled",
      callback([](GObject*, GParamSpec*, gpointer self) noexcept {
        auto* bar = static_cast<GtkFindBar*>(self);
        // The notify fires on both turning on and turning off; only turning off ends the find.
        if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar->m_bar)))
          webkit_find_controller_search_finish(webkit_web_view_get_find_controller(bar->m_view));
      }),
      this);
}

GtkFindBar::~GtkFindBar() { m_signals.disconnect_all(); }

void GtkFindBar::open() {
  // Emptying the entry also makes search() finish the previous term's highlights when the entry
  // held text.
  gtk_entry_set_text(GTK_ENTRY(m_entry), "");
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar), TRUE);
  gtk_widget_grab_focus(m_entry);
}

void GtkFindBar::close() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar), FALSE);
  // Hands the keyboard back to the page, so keys stop going to the bar.
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void GtkFindBar::search() {
  WebKitFindController* find = webkit_web_view_get_find_controller(m_view);
  const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
  // An empty or null term ends the find rather than searching for nothing, which also clears the
  // previous term's highlights.
  if (!text || !*text) {
    webkit_find_controller_search_finish(find);
    return;
  }
  // G_MAXUINT as the match limit leaves the number of highlighted matches uncapped.
  webkit_find_controller_search(find, text, FIND_OPTIONS, G_MAXUINT);
}

}  // namespace mirval::platform::gtk
