/*
 * Wraps each platform dialog call in a Scope that counts open dialogs, so open() reports one while
 * its nested loop runs. Tasks given to after_closed wait in a list until the count falls back to
 * zero. They are then posted to the event loop rather than run inside the closing call. Nested
 * dialogs share the count, so only the last one to close releases the list. All of this runs on
 * the UI thread only.
 */
#include "core/modal_dialogs.h"

#include <utility>

#include "platform/platform.h"
#include "platform/ui_thread.h"

namespace mirval {

class ModalDialogs::Scope {
 public:
  explicit Scope(ModalDialogs& dialogs) : m_dialogs(dialogs) {
    platform::assert_ui_thread();
    ++m_dialogs.m_open;
  }
  ~Scope() {
    if (--m_dialogs.m_open > 0) return;
    // The list is swapped out before posting, so tasks queued afterwards start a fresh list.
    auto waiting = std::exchange(m_dialogs.m_after_closed, {});
    for (auto& task : waiting) m_dialogs.m_platform.event_loop->post(std::move(task));
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  ModalDialogs& m_dialogs;
};

std::optional<std::string> ModalDialogs::pick_folder(
    const std::string& parent_label, const std::string& title,
    const std::optional<std::string>& start_folder) {
  Scope open(*this);
  return m_platform.dialogs->pick_folder(parent_label, title, start_folder);
}

std::vector<std::string> ModalDialogs::open_files(
    const std::string& parent_label, const std::string& title,
    const std::vector<platform::FileFilter>& filters) {
  Scope open(*this);
  return m_platform.dialogs->open_files(parent_label, title, filters);
}

std::optional<std::string> ModalDialogs::save_file(const platform::SaveDialogSpec& spec) {
  Scope open(*this);
  return m_platform.dialogs->save_file(spec);
}

std::optional<int> ModalDialogs::message(const platform::MessageSpec& spec) {
  Scope open(*this);
  return m_platform.dialogs->message(spec);
}

bool ModalDialogs::ask_yes_no(const std::string& parent_label, const std::string& title,
                              const std::string& text) {
  Scope open(*this);
  return m_platform.dialogs->ask_yes_no(parent_label, title, text);
}

bool ModalDialogs::open() const {
  platform::assert_ui_thread();
  return m_open > 0;
}

void ModalDialogs::after_closed(std::function<void()> task) {
  platform::assert_ui_thread();
  if (m_open == 0) return task();
  m_after_closed.push_back(std::move(task));
}

}  // namespace mirval
