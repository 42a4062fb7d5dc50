#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

// Answers dialogs from a script; an empty script cancels (no folder, no file, "no").
class HeadlessDialogs final : public Dialogs {
 public:
  explicit HeadlessDialogs(Recorder& recorder) : m_recorder(recorder) {}
  // Records the start folder after the title when there is one.
  std::optional<std::string> pick_folder(const std::string& parent_label, const std::string& title,
                                         const std::optional<std::string>& start_folder) override;
  std::vector<std::string> open_files(const std::string& parent_label, const std::string& title,
                                      const std::vector<FileFilter>& filters) override;
  std::optional<std::string> save_file(const SaveDialogSpec& spec) override;
  std::optional<int> message(const MessageSpec& spec) override;
  bool ask_yes_no(const std::string& parent_label, const std::string& title,
                  const std::string& text) override;

  void answer_folder(std::optional<std::string> path);
  void answer_files(std::vector<std::string> paths);
  void answer_save(std::optional<std::string> path);
  void answer_message(std::optional<int> button);
  void answer_yes_no(bool yes);
  // Runs `during` inside the next yes/no question, before it is answered, as pages are served
  // while a real box is open.
  void while_asking(std::function<void()> during);
  // Runs `during` inside the next dialog of any kind, before it is answered.
  void while_open(std::function<void()> during);
  std::vector<MessageSpec> messages() const;
  std::vector<SaveDialogSpec> save_dialogs() const;

 private:
  // Runs what waits for the next dialog, with no lock held.
  void run_while_open();

  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::deque<std::optional<std::string>> m_folders;
  std::deque<std::vector<std::string>> m_files;
  std::deque<std::optional<std::string>> m_saves;
  std::deque<std::optional<int>> m_message_answers;
  std::deque<bool> m_yes_no;
  std::function<void()> m_while_asking;
  std::function<void()> m_while_open;
  std::vector<MessageSpec> m_messages;
  std::vector<SaveDialogSpec> m_save_dialogs;
};

}  // namespace mirval::platform::headless
