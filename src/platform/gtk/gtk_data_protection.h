#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.h"
#include "platform/sodium_sealer.h"

typedef struct _SecretService SecretService;

namespace mirval::platform::gtk {

// Seals under a random per-user key kept apart from anything it seals: in the desktop's Secret
// Service (the freedesktop secrets API that GNOME Keyring and KWallet serve) when one answers on
// the session bus, under attributes naming the application; otherwise in its own key file, which
// is used only while it is a regular file of this user with mode 0600. A seal made under the file
// key opens once the Secret Service is there and is reported for sealing again under the
// service's key. The key is made at the first protect; unprotect never makes one, so a copy of
// sealed bytes opens for nobody whose key differs, and none is made while the service holds the
// program's item, locked or not: a locked one is unlocked through the keyring's own prompt, and
// a refusal is remembered. A new key counts only once it reads back from the service. No
// fallback ever stores the plain bytes. Any thread but the UI thread: the Secret Service calls
// block (on a context of libsecret's own) until answered.
class GtkDataProtection final : public DataProtection {
 public:
  GtkDataProtection(std::string key_path, std::string application_id)
      : m_key_path(std::move(key_path)), m_application_id(std::move(application_id)) {}
  Result<std::string> protect(std::string_view plain) override;
  Result<Unsealed> unprotect(std::string_view sealed) override;
  void drop_retired_key() override;
  bool unlock_refused() override;
  void allow_unlock_prompt() override;
  // On a thread of its own, which may wait on the Secret Service for as long as it takes.
  void run_in_background(std::function<void()> work) override;
  // Watches the Secret Service's name on the session bus, on the UI thread's main context.
  void on_key_store_appeared(std::function<void()> appeared) override;
  ~GtkDataProtection() override;

 private:
  // Outlives this object: its thread is never joined, since it may be waiting on a service that
  // never answers while the program ends.
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool started = false;
  };

  struct ServiceKey {
    // False when no Secret Service answered: the key file serves.
    bool answered = false;
    // The service holds the program's item (a key of ours, or one locked away).
    bool item = false;
    std::optional<SodiumSealer> sealer;
  };
  // The key in the Secret Service; made and stored there first when `missing` says so and the
  // service holds no item of the program's. Called with m_mutex held, so two threads cannot
  // each make a key of their own.
  ServiceKey service_key(KeyFileMissing missing);
  // The program's item in `service`, unlocked first through the keyring's prompt when `unlock`.
  ServiceKey stored_key(SecretService* service, bool unlock);
  // The text the program's unlocked item holds; empty when none reads.
  std::string stored_text(SecretService* service);

  const std::string m_key_path;
  const std::string m_application_id;
  std::mutex m_mutex;
  // The service's key once found or made; it does not change during a run.
  std::optional<SodiumSealer> m_service_key;
  // The user refused or failed to unlock the keyring holding the key; cleared when they act.
  std::atomic<bool> m_unlock_refused = false;
  // The service did not keep a new key (the store failed, or it did not read back): the key file
  // serves for this run.
  bool m_keeps_nothing = false;
  std::shared_ptr<Worker> m_worker = std::make_shared<Worker>();
  unsigned m_watch = 0;
};

// "$XDG_DATA_HOME/com.mirval.desktop/data_protection.key", with "~/.local/share" when
// XDG_DATA_HOME is unset or not absolute
// (https://specifications.freedesktop.org/basedir-spec/latest/); none when neither resolves.
std::optional<std::string> default_data_protection_key_path();

}  // namespace mirval::platform::gtk
