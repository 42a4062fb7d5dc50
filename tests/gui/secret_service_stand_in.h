#pragma once

// The desktop's key store for a test: GNOME Keyring itself on a private bus, with gcr's prompter
// answered through the X server, and a Secret Service of the test's own for the faults the real
// one does not show (one that never answers, answers late, or keeps nothing it is given).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "gui/bus_stand_in.h"

namespace mirval::testing {

// GNOME Keyring serving only the secrets API on the bus of $DBUS_SESSION_BUS_ADDRESS, its login
// keyring made and unlocked with KEYRING_PASSWORD given on its standard input, as a desktop's
// sign-in does.
class KeyringDaemon {
 public:
  static constexpr const char* PASSWORD = "test-password";
  explicit KeyringDaemon(const std::string& address);
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  // Locks the login collection, as the desktop does at a screen lock or when its password
  // differs from the session's.
  bool lock_login();
  // Unlocks it with its password, as the desktop's own unlock does, with no prompt.
  bool unlock_login();

 private:
  pid_t m_pid = -1;
};

// The secret of the item the program keeps its key in, as another client reads it; none when
// there is none (or it is locked). Over $DBUS_SESSION_BUS_ADDRESS.
std::optional<std::string> program_key_item();

// True while `name` has an owner on the bus at `address`.
bool bus_name_has_owner(const std::string& address, const char* name);

// gcr's system prompter, which GNOME Keyring asks to show its unlock prompts, on $DISPLAY; the
// test answers its dialog with xdotool.
class KeyringPrompter {
 public:
  explicit KeyringPrompter(const std::string& address);
  ~KeyringPrompter();
  KeyringPrompter(const KeyringPrompter&) = delete;
  KeyringPrompter& operator=(const KeyringPrompter&) = delete;

  // Waits up to `limit` for an unlock prompt to show; true once one does.
  bool wait_for_prompt(std::chrono::milliseconds limit);
  // Types the keyring's password into the prompt shown, or dismisses it (Escape).
  bool unlock();
  bool refuse();

 private:
  pid_t m_pid = -1;
};

// A system prompter that takes GNOME Keyring's prompts and never shows one: the keyring waits
// on it as on a person who does not answer, with no window on the screen to grab the pointer.
class SilentKeyringPrompter {
 public:
  explicit SilentKeyringPrompter(const std::string& address);
  bool running() const { return m_running; }
  // The prompts the keyring began so far.
  int prompts() const { return m_prompts.load(); }

 private:
  bool m_running = false;
  std::atomic<int> m_prompts = 0;
  // Last, so that its thread, which takes the calls, ends before what they use goes.
  BusPeer m_peer;
};

// A Secret Service of the test's own on the bus at `address`, owning org.freedesktop.secrets.
class SecretServiceStandIn {
 public:
  enum class Mode {
    // Takes every call and answers none.
    Silent,
    // Answers every call after `delay`, as an empty keyring does.
    Late,
    // Takes a store, says it kept the item, and finds nothing afterwards.
    KeepsNothing,
    // Finds the program's item, unlocked, and never answers the read of its secret (a keyring
    // that stalls mid-way); takes a store as KeepsNothing does.
    SilentRead,
  };
  SecretServiceStandIn(const std::string& address, Mode mode,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~SecretServiceStandIn();
  SecretServiceStandIn(const SecretServiceStandIn&) = delete;
  SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

  bool running() const { return m_running; }
  // The calls it took so far, answered or not.
  int calls() const { return m_calls.load(); }
  int stores() const { return m_stores.load(); }

  // For the D-Bus vtable.
  void on_call(const char* path, const char* method, GVariant* parameters,
               GDBusMethodInvocation* invocation);

 private:
  void answer(const std::string& path, const std::string& method, GVariant* parameters,
              GDBusMethodInvocation* invocation);

  const Mode m_mode;
  const std::chrono::milliseconds m_delay;
  bool m_running = false;
  std::atomic<int> m_calls = 0;
  std::atomic<int> m_stores = 0;
  // Last, so that its thread, which answers the calls, ends before what they use goes.
  BusPeer m_peer;
};

}  // namespace mirval::testing
