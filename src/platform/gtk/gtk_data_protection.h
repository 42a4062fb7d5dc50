#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.h"
#include "platform/sodium_sealer.h"

namespace mirval::platform::gtk {

// Seals under a random per-user key kept apart from anything it seals: in the desktop's Secret
// Service (the freedesktop secrets API that GNOME Keyring and KWallet serve) when one answers on
// the session bus, under attributes naming the application; otherwise in its own key file, which
// is used only while it is a regular file of this user with mode 0600. A seal made under the file
// key opens once the Secret Service is there and is reported for sealing again under the
// service's key. The key is made at the first protect; unprotect never makes one, so a copy of
// sealed bytes opens for nobody whose key differs. No fallback ever stores the plain bytes.
// Any thread; the Secret Service calls block (on a context of libsecret's own) until answered.
class GtkDataProtection final : public DataProtection {
 public:
  GtkDataProtection(std::string key_path, std::string application_id)
      : m_key_path(std::move(key_path)), m_application_id(std::move(application_id)) {}
  Result<std::string> protect(std::string_view plain) override;
  Result<Unsealed> unprotect(std::string_view sealed) override;
  void drop_retired_key() override;

 private:
  struct ServiceKey {
    // False when no Secret Service answered: the key file serves.
    bool answered = false;
    std::optional<SodiumSealer> sealer;
  };
  // The key in the Secret Service; made and stored there first when `missing` says so. Called
  // with m_mutex held, so two threads cannot each make a key of their own.
  ServiceKey service_key(KeyFileMissing missing);

  const std::string m_key_path;
  const std::string m_application_id;
  std::mutex m_mutex;
  // The service's key once found or made; it does not change during a run.
  std::optional<SodiumSealer> m_service_key;
};

// "$XDG_DATA_HOME/com.mirval.desktop/data_protection.key", with "~/.local/share" when
// XDG_DATA_HOME is unset or not absolute
// (https://specifications.freedesktop.org/basedir-spec/latest/); none when neither resolves.
std::optional<std::string> default_data_protection_key_path();

}  // namespace mirval::platform::gtk
