#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "common/locked.h"
#include "core/fatal.h"

namespace mirval {

class Clock;
class ModalDialogs;
class Runtime;
namespace config {
struct EmbeddedConfig;
}
namespace platform {
struct Platform;
}

// One sign-in pairing started with the service.
struct PendingPair {
  std::string provider;               // lower case
  std::string code;                   // as the service gave it
  std::string url;                    // the absolute sign-in address
  std::chrono::milliseconds created;  // monotonic time of the clock
};

// Process-wide values that belong to no single module. One object per application, so tests
// can build a fresh one.
struct AppContext {
  // The account's UI language ("en", "es", "pt", "br"), when one is known.
  RwLocked<std::optional<std::string>> language_preference;
  // The page's busy state; only `set_busy` writes it.
  std::atomic<bool> busy_flag{false};
  // 0 follows the system, 1 light, 2 dark.
  std::atomic<std::uint8_t> theme_mode{0};
  // The last presence or poll reply that said the account is over its device limit, for the
  // limit page; empty once this PC was let in. Survives sign-out and a change of user.
  Locked<std::optional<json>> last_limit_reply;
  // The sign-in pairings started lately, oldest first; the newest sign-in polls them all.
  Locked<std::vector<PendingPair>> pending_pairs;
  // Counts sign-ins with a valid provider; the one holding the latest value is current.
  std::atomic<std::uint64_t> sign_in_generation{0};
  // Held by a sign-in from its look at pending_pairs until its pairing is known, so two
  // sign-ins of one provider start one pairing.
  std::mutex pair_start_lock;
  // Set when the person asked for the program to start again as the event loop ends (an update
  // installed underneath it): the process then runs the installed binary with its arguments.
  std::atomic<bool> restart_requested{false};
};

// The application handle: the platform, the clock, the runtime, the compiled-in configuration,
// the process-wide context and the registered state records.
class App {
 public:
  App(platform::Platform& platform, Clock& clock, Runtime& runtime,
      const config::EmbeddedConfig& config, std::vector<std::string> args);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Platform& platform() { return m_platform; }
  Clock& clock() { return m_clock; }
  Runtime& runtime() { return m_runtime; }
  const config::EmbeddedConfig& config() const { return m_config; }
  AppContext& context() { return m_context; }
  // The dialogs every module opens; each counts as a modal open while it runs.
  ModalDialogs& dialogs() { return *m_dialogs; }
  // The process's arguments, the program path included.
  const std::vector<std::string>& args() const { return m_args; }

  // Registers a state record once; a second registration of the same type is ignored.
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(m_states_mutex);
    m_states.try_emplace(std::type_index(typeid(T)), std::move(state));
  }

  // The registered record; none before it was registered.
  template <typename T>
  std::shared_ptr<T> try_state() {
    std::lock_guard lock(m_states_mutex);
    auto it = m_states.find(std::type_index(typeid(T)));
    if (it == m_states.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered record. Looking one up before it is registered is a broken invariant and
  // ends the process.
  template <typename T>
  std::shared_ptr<T> state() {
    auto found = try_state<T>();
    if (!found) fatal_exit(std::string("state not managed for field: ") + typeid(T).name());
    return found;
  }

 private:
  platform::Platform& m_platform;
  Clock& m_clock;
  Runtime& m_runtime;
  const config::EmbeddedConfig& m_config;
  std::vector<std::string> m_args;
  AppContext m_context;
  std::unique_ptr<ModalDialogs> m_dialogs;
  std::mutex m_states_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

}  // namespace mirval
