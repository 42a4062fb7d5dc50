/*
 * Keeps the ordered call log, the per-operation failures and the one-shot hooks behind one mutex.
 * call() and record() both append a line and take at most one hook for the operation, running it
 * after the lock is released so the hook may call back into the recorder; call() then reports any
 * failure set for that operation.
 */
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

void Recorder::record(std::string line) {
  // The operation is the text before the first space, or the whole line when there is none:
  // "attention.launcher_count 3" gives "attention.launcher_count".
  const std::string_view operation = std::string_view(line).substr(0, line.find(' '));
  std::function<void()> hook;
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_hooks.find(operation); it != m_hooks.end()) {
      // The hook is removed as it is taken, so each registered hook runs at most once.
      hook = std::move(it->second);
      m_hooks.erase(it);
    }
    m_calls.push_back(std::move(line));
  }
  if (hook) hook();
}

std::vector<std::string> Recorder::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::vector<std::string> Recorder::calls_starting(std::string_view prefix) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& c : m_calls) {
    if (std::string_view(c).starts_with(prefix)) out.push_back(c);
  }
  return out;
}

void Recorder::clear() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
}

void Recorder::fail(std::string operation, std::string message) {
  std::lock_guard lock(m_mutex);
  m_failures[std::move(operation)] = std::move(message);
}

void Recorder::unfail(const std::string& operation) {
  std::lock_guard lock(m_mutex);
  m_failures.erase(operation);
}

std::optional<Error> Recorder::failure(std::string_view operation) const {
  std::lock_guard lock(m_mutex);
  auto it = m_failures.find(operation);
  if (it == m_failures.end()) return std::nullopt;
  return Error(it->second);
}

void Recorder::once_at(std::string operation, std::function<void()> hook) {
  std::lock_guard lock(m_mutex);
  m_hooks.emplace(std::move(operation), std::move(hook));
}

Result<void> Recorder::call(std::string_view operation, std::string_view details) {
  std::string line(operation);
  if (!details.empty()) {
    line += ' ';
    line += details;
  }
  std::function<void()> hook;
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(line));
    if (auto it = m_hooks.find(operation); it != m_hooks.end()) {
      hook = std::move(it->second);
      m_hooks.erase(it);
    }
  }
  if (hook) hook();
  // The failure is read after the hook has run, so a hook that calls fail or unfail changes the
  // result of this very call.
  if (auto f = failure(operation)) return *f;
  return {};
}

}  // namespace mirval::platform::headless
