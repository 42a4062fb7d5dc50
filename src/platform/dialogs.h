#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirval::platform {

enum class MessageKind { Info, Warning, Error };

struct MessageSpec {
  std::string parent_label;  // window the box is modal to; empty for none
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  std::vector<std::string> buttons;  // custom labels, first is the default; empty gives "OK"
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.png"
};

struct SaveDialogSpec {
  std::string parent_label;  // window the dialog is modal to; empty for none
  std::string title;         // empty for the desktop's own
  std::string suggested_name;
  std::optional<std::string> start_folder;
  std::vector<FileFilter> filters;  // empty for none
};

// Modal dialogs. UI thread; each call holds it until the person answers, while the desktop keeps
// running the UI queue (a nested loop), so the program's windows stay live.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Opens at `start_folder`, or at the desktop's default place when there is none.
  virtual std::optional<std::string> pick_folder(
      const std::string& parent_label, const std::string& title,
      const std::optional<std::string>& start_folder) = 0;
  virtual std::vector<std::string> open_files(const std::string& parent_label,
                                              const std::string& title,
                                              const std::vector<FileFilter>& filters) = 0;
  // The chosen path; none when cancelled.
  virtual std::optional<std::string> save_file(const SaveDialogSpec& spec) = 0;
  // Index of the button chosen; none when the box was dismissed.
  virtual std::optional<int> message(const MessageSpec& spec) = 0;
  // A yes/no question with the question icon, brought to the foreground and modal to
  // `parent_label` when that window exists; false when dismissed or when it cannot be shown.
  virtual bool ask_yes_no(const std::string& parent_label, const std::string& title,
                          const std::string& text) = 0;
};

}  // namespace mirval::platform
