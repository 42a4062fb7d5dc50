/*
 * Modal dialogs for the program. Each public method asserts the UI thread, then runs its body
 * through the loop's call, which runs it in place there. File dialogs share run_chooser, which
 * builds a GtkFileChooserNative from a ChooserSpec and returns the chosen paths, or an empty list
 * on cancel. Callers that want a single answer take the first path. Message dialogs are
 * GtkMessageDialogs run with gtk_dialog_run and destroyed before the answer is returned.
 */
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

// Info, and any kind not listed, ends up as GTK_MESSAGE_INFO.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// The list and each of its strings are allocated for the caller. Every name is copied into a
// std::string before g_slist_free_full releases them all with g_free.
std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) out.emplace_back(static_cast<const char*>(f->data));
  g_slist_free_full(files, g_free);
  return out;
}

// Modal dialogs: native file choosers (the desktop's portal where there is one) and
// GtkMessageDialog. Each runs its own main loop until answered, so the UI keeps painting.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindows& windows) : m_windows(windows) {}

  std::optional<std::string> pick_folder(const std::string& parent_label, const std::string& title,
                                         const std::optional<std::string>& start_folder) override {
    assert_ui_thread();
    // The lambda captures by reference, which holds because call returns only after it has run.
    return m_windows.loop().call([&]() -> std::optional<std::string> {
      ChooserSpec spec{parent_label, title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER};
      spec.start_folder = start_folder;
      auto files = run_chooser(spec);
      // A cancelled chooser yields no files, which is reported as nullopt.
      if (files.empty()) return std::nullopt;
      return files.front();
    });
  }

  std::vector<std::string> open_files(const std::string& parent_label, const std::string& title,
                                      const std::vector<FileFilter>& filters) override {
    assert_ui_thread();
    return m_windows.loop().call([&] {
      ChooserSpec spec{parent_label, title, GTK_FILE_CHOOSER_ACTION_OPEN};
      spec.filters = filters;
      spec.multiple = true;
      return run_chooser(spec);
    });
  }

  std::optional<std::string> save_file(const SaveDialogSpec& save) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> std::optional<std::string> {
      ChooserSpec spec{save.parent_label, save.title, GTK_FILE_CHOOSER_ACTION_SAVE};
      spec.filters = save.filters;
      spec.suggested_name = save.suggested_name;
      spec.start_folder = save.start_folder;
      auto files = run_chooser(spec);
      if (files.empty()) return std::nullopt;
      return files.front();
    });
  }

  std::optional<int> message(const MessageSpec& spec) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> std::optional<int> {
      // The "%s" format keeps any "%" in the text from being read as a format directive.
      GtkWidget* dialog = gtk_message_dialog_new(m_windows.native_window(spec.parent_label),
                                                 GTK_DIALOG_MODAL, message_type(spec.kind),
                                                 GTK_BUTTONS_NONE, "%s", spec.text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
      std::vector<std::string> buttons = spec.buttons;
      // With no buttons given, a single OK button still lets the dialog be answered.
      if (buttons.empty()) buttons.push_back("OK");
      for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Each button's response id is its index, so the response maps straight back to
        // buttons[i]. Example: for {"Save","Discard","Cancel"}, clicking Discard returns 1.
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), "", static_cast<int>(i));
        // Labels are shown literally, without mnemonics.
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
        gtk_button_set_label(GTK_BUTTON(button), buttons[i].c_str());
      }
      // Enter picks the first button.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
      const int response = gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      // Negative responses, which GTK uses when the dialog is closed without a button, are
      // reported as nullopt.
      if (response < 0 || response >= static_cast<int>(buttons.size())) return std::nullopt;
      return response;
    });
  }

  bool ask_yes_no(const std::string& parent_label, const std::string& title,
                  const std::string& text) override {
    assert_ui_thread();
    return m_windows.loop().call([&] {
      GtkWidget* dialog =
          gtk_message_dialog_new(m_windows.native_window(parent_label), GTK_DIALOG_MODAL,
                                 GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      // The question comes to the front even while the program sits in the tray.
      gtk_widget_show(dialog);
      gtk_window_present_with_time(GTK_WINDOW(dialog), GDK_CURRENT_TIME);
      const int response = gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      // Any response other than Yes, including closing the dialog, counts as no.
      return response == GTK_RESPONSE_YES;
    });
  }

 private:
  // Only the parent, title and action are required. The other fields default to empty so each
  // caller sets just what its dialog uses.
  struct ChooserSpec {
    std::string parent_label;
    std::string title;
    GtkFileChooserAction action;
    std::vector<FileFilter> filters = {};
    std::string suggested_name = {};
    std::optional<std::string> start_folder = {};
    bool multiple = false;
  };

  std::vector<std::string> run_chooser(const ChooserSpec& spec) {
    // An empty title is passed as null rather than as an empty string.
    auto chooser = adopt(gtk_file_chooser_native_new(
        spec.title.empty() ? nullptr : spec.title.c_str(),
        m_windows.native_window(spec.parent_label), spec.action, nullptr, nullptr));
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
    gtk_file_chooser_set_select_multiple(files, spec.multiple);
    // An empty start folder counts as no start folder.
    if (spec.start_folder && !spec.start_folder->empty())
      gtk_file_chooser_set_current_folder(files, spec.start_folder->c_str());
    else if (spec.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
      // GTK's own default is its Recent view, where a folder cannot be chosen at all.
      gtk_file_chooser_set_current_folder(files, g_get_home_dir());
    if (spec.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      // Saving asks before it replaces an existing file.
      gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
      if (!spec.suggested_name.empty())
        gtk_file_chooser_set_current_name(files, spec.suggested_name.c_str());
    }
    for (const auto& filter : spec.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(f, pattern.c_str());
      gtk_file_chooser_add_filter(files, f);  // takes the floating reference
    }
    // Runs a nested loop until the chooser is dismissed. Only Accept yields paths; any other
    // response gives an empty list.
    const int response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get()));
    if (response != GTK_RESPONSE_ACCEPT) return {};
    return chosen_files(files);
  }

  GtkWindows& m_windows;
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs(GtkWindows& windows) {
  return std::make_unique<GtkDialogs>(windows);
}

}  // namespace mirval::platform::gtk
