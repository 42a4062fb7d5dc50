/*
 * Answers dialogs from queues that a test fills in advance, and records each dialog shown. Each
 * dialog records itself, runs a one-shot hook set by while_open with no lock held, then takes the
 * front of its answer queue, or a cancel answer when the queue is empty. Save and message dialogs
 * also keep their specs for the test to read. ask_yes_no runs a second one-shot hook from
 * while_asking after the first. The five dialogs assert the UI thread, while the answer setters
 * and readers only take the mutex.
 */
#include "platform/headless/headless_dialogs.h"

#include "platform/ui_thread.h"

#include <utility>

namespace mirval::platform::headless {
namespace {

// Moves out the oldest answer, or returns the fallback when none is queued, so each answer serves
// exactly one dialog.
template <typename T>
T take_front(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

std::optional<std::string> HeadlessDialogs::pick_folder(
    const std::string& parent_label, const std::string& title,
    const std::optional<std::string>& start_folder) {
  assert_ui_thread();
  // The start folder is added only when given; an empty one still leaves a trailing space.
  m_recorder.record("dialogs.pick_folder " + parent_label + " " + title +
                    (start_folder ? " " + *start_folder : ""));
  // Runs before the lock is taken, because the hook may queue answers or open other dialogs, which
  // take m_mutex themselves.
  run_while_open();
  std::lock_guard lock(m_mutex);
  return take_front<std::optional<std::string>>(m_folders, std::nullopt);
}

std::vector<std::string> HeadlessDialogs::open_files(const std::string& parent_label,
                                                     const std::string& title,
                                                     const std::vector<FileFilter>&) {
  assert_ui_thread();
  m_recorder.record("dialogs.open_files " + parent_label + " " + title);
  run_while_open();
  std::lock_guard lock(m_mutex);
  // An empty list is a cancelled dialog.
  return take_front<std::vector<std::string>>(m_files, {});
}

std::optional<std::string> HeadlessDialogs::save_file(const SaveDialogSpec& spec) {
  assert_ui_thread();
  m_recorder.record("dialogs.save_file " + spec.parent_label + " " + spec.title + " " +
                    spec.suggested_name);
  run_while_open();
  std::lock_guard lock(m_mutex);
  // Kept even when the answer is a cancel, so a test can check the spec of every save dialog
  // shown.
  m_save_dialogs.push_back(spec);
  return take_front<std::optional<std::string>>(m_saves, std::nullopt);
}

std::vector<SaveDialogSpec> HeadlessDialogs::save_dialogs() const {
  std::lock_guard lock(m_mutex);
  return m_save_dialogs;
}

std::optional<int> HeadlessDialogs::message(const MessageSpec& spec) {
  assert_ui_thread();
  m_recorder.record("dialogs.message " + spec.title + " " + spec.text);
  run_while_open();
  std::lock_guard lock(m_mutex);
  m_messages.push_back(spec);
  // An empty queue gives nullopt, meaning no button was chosen.
  return take_front<std::optional<int>>(m_message_answers, std::nullopt);
}

bool HeadlessDialogs::ask_yes_no(const std::string& parent_label, const std::string& title,
                                 const std::string& text) {
  assert_ui_thread();
  m_recorder.record("dialogs.ask_yes_no " + parent_label + " " + title + " " + text);
  run_while_open();
  std::function<void()> during;
  {
    std::lock_guard lock(m_mutex);
    // exchange clears the hook, so it runs for this question only; a later question needs a new
    // while_asking.
    during = std::exchange(m_while_asking, nullptr);
  }
  if (during) during();
  std::lock_guard lock(m_mutex);
  return take_front(m_yes_no, false);
}

void HeadlessDialogs::run_while_open() {
  std::function<void()> during;
  {
    std::lock_guard lock(m_mutex);
    // Cleared as it is taken, so each while_open hook runs inside one dialog only.
    during = std::exchange(m_while_open, nullptr);
  }
  if (during) during();
}

void HeadlessDialogs::while_open(std::function<void()> during) {
  std::lock_guard lock(m_mutex);
  // Replaces any hook that has not yet run.
  m_while_open = std::move(during);
}

void HeadlessDialogs::while_asking(std::function<void()> during) {
  std::lock_guard lock(m_mutex);
  m_while_asking = std::move(during);
}

void HeadlessDialogs::answer_folder(std::optional<std::string> path) {
  std::lock_guard lock(m_mutex);
  m_folders.push_back(std::move(path));
}

void HeadlessDialogs::answer_files(std::vector<std::string> paths) {
  std::lock_guard lock(m_mutex);
  m_files.push_back(std::move(paths));
}

void HeadlessDialogs::answer_save(std::optional<std::string> path) {
  std::lock_guard lock(m_mutex);
  m_saves.push_back(std::move(path));
}

void HeadlessDialogs::answer_message(std::optional<int> button) {
  std::lock_guard lock(m_mutex);
  m_message_answers.push_back(button);
}

void HeadlessDialogs::answer_yes_no(bool yes) {
  std::lock_guard lock(m_mutex);
  m_yes_no.push_back(yes);
}

std::vector<MessageSpec> HeadlessDialogs::messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

}  // namespace mirval::platform::headless
