#pragma once

#include "platform/gtk/gtk_object.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace mirval::platform::gtk {

// A search bar over the web view's WebKitFindController: matches are highlighted as the person
// types; Enter and Shift+Enter step through them, Escape closes the bar. UI thread.
class GtkFindBar {
 public:
  explicit GtkFindBar(WebKitWebView* view);
  ~GtkFindBar();
  GtkFindBar(const GtkFindBar&) = delete;
  GtkFindBar& operator=(const GtkFindBar&) = delete;

  // The bar's widget, for the window to place above the web view.
  GtkWidget* widget() const { return m_bar; }
  // Shows the bar with an empty term and puts the keyboard focus into it.
  void open();
  void close();

 private:
  void search();

  WebKitWebView* m_view;  // the window owns both
  GtkWidget* m_bar = nullptr;
  GtkWidget* m_entry = nullptr;
  SignalScope m_signals;
};

}  // namespace mirval::platform::gtk
