#include "platform/gtk/gtk_data_protection.h"

#include <unistd.h>

#include <cstdlib>

#include "common/file_io.h"

#include <libsecret/secret.h>
#include <sodium.h>

namespace mirval::platform::gtk {
namespace {

// The item's attributes name the application, so another program's items never match and the
// user can tell in the keyring whose key it is.
const SecretSchema KEY_SCHEMA = {"com.mirval.desktop.DataProtectionKey",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
constexpr const char* KEY_PURPOSE = "data-protection-key";
constexpr const char* KEY_LABEL = "MIRVAL data protection key";
constexpr int BASE64_VARIANT = sodium_base64_VARIANT_ORIGINAL;

// The key's text in the keyring: its bytes in Base64, since the password calls carry text.
std::optional<SodiumSealer> key_from_text(const char* text) {
  std::string bytes(SodiumSealer::KEY_BYTES + 3, '\0');
  std::size_t written = 0;
  const std::string_view view(text);
  const bool decoded =
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), view.data(),
                        view.size(), nullptr, &written, nullptr, BASE64_VARIANT) == 0;
  bytes.resize(decoded ? written : 0);
  auto sealer = SodiumSealer::from_key(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  if (!sealer) return std::nullopt;
  return *sealer;
}

}  // namespace

GtkDataProtection::ServiceKey GtkDataProtection::service_key(KeyFileMissing missing) {
  if (m_service_key) return {true, m_service_key};
  if (sodium_init() < 0) return {};
  GError* error = nullptr;
  gchar* text =
      secret_password_lookup_sync(&KEY_SCHEMA, nullptr, &error, "application",
                                  m_application_id.c_str(), "purpose", KEY_PURPOSE, nullptr);
  if (error) {
    // No session bus, no service on it, or a keyring that stayed locked.
    g_error_free(error);
    return {};
  }
  if (text) {
    auto sealer = key_from_text(text);
    secret_password_free(text);
    // An item that holds no key of ours counts as none: a new one replaces it.
    if (sealer) {
      m_service_key = sealer;
      return {true, sealer};
    }
  }
  if (missing == KeyFileMissing::Fail) return {true, std::nullopt};

  SodiumSealer::Key key;
  randombytes_buf(key.data(), key.size());
  std::string encoded(sodium_base64_ENCODED_LEN(key.size(), BASE64_VARIANT), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), key.data(), key.size(), BASE64_VARIANT);
  const gboolean stored = secret_password_store_sync(
      &KEY_SCHEMA, SECRET_COLLECTION_DEFAULT, KEY_LABEL, encoded.c_str(), nullptr, &error,
      "application", m_application_id.c_str(), "purpose", KEY_PURPOSE, nullptr);
  sodium_memzero(encoded.data(), encoded.size());
  SodiumSealer sealer(key);
  sodium_memzero(key.data(), key.size());
  if (error) g_error_free(error);
  // A service that cannot keep the key (no default collection, a refused unlock) is as good as
  // none: the key file serves.
  if (!stored) return {};
  m_service_key = sealer;
  return {true, sealer};
}

Result<std::string> GtkDataProtection::protect(std::string_view plain) {
  std::lock_guard lock(m_mutex);
  ServiceKey service = service_key(KeyFileMissing::Create);
  if (service.sealer) return service.sealer->seal(plain);
  auto sealer = TRY(load_key_file(m_key_path, KeyFileMissing::Create));
  return sealer.seal(plain);
}

Result<Unsealed> GtkDataProtection::unprotect(std::string_view sealed) {
  std::lock_guard lock(m_mutex);
  ServiceKey service = service_key(KeyFileMissing::Fail);
  if (service.sealer) {
    if (auto plain = service.sealer->open(sealed)) return Unsealed{plain.release_value(), false};
  }
  auto sealer = TRY(load_key_file(m_key_path, KeyFileMissing::Fail));
  auto plain = TRY(sealer.open(sealed));
  // Sealed before the service was there: its owner seals it again under the service's key.
  return Unsealed{std::move(plain), service.answered};
}

void GtkDataProtection::drop_retired_key() {
  std::lock_guard lock(m_mutex);
  // Only once the service holds a key: until then the file's key is the only one.
  if (service_key(KeyFileMissing::Fail).sealer) (void)::unlink(m_key_path.c_str());
}

std::optional<std::string> default_data_protection_key_path() {
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = join_path(home, ".local/share");
  } else {
    return std::nullopt;
  }
  return join_path(join_path(base, "com.mirval.desktop"), "data_protection.key");
}

}  // namespace mirval::platform::gtk
