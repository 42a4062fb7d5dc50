#include "platform/gtk/gtk_data_protection.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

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
  if (m_service_key) return {true, true, m_service_key};
  // A refused unlock is not asked again until the user acts; a store that failed or kept nothing
  // is not tried again in this run.
  if (m_unlock_refused) return {true, true, std::nullopt};
  if (m_keeps_nothing || sodium_init() < 0) return {};
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    // No session bus, or no service on it.
    g_clear_error(&error);
    return {};
  }
  ServiceKey found = stored_key(service, /*unlock=*/true);
  if (found.item || !found.answered || missing == KeyFileMissing::Fail) {
    g_object_unref(service);
    return found;
  }

  SodiumSealer::Key key;
  randombytes_buf(key.data(), key.size());
  std::string encoded(sodium_base64_ENCODED_LEN(key.size(), BASE64_VARIANT), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), key.data(), key.size(), BASE64_VARIANT);
  encoded.resize(std::char_traits<char>::length(encoded.c_str()));
  const gboolean stored = secret_password_store_sync(
      &KEY_SCHEMA, SECRET_COLLECTION_DEFAULT, KEY_LABEL, encoded.c_str(), nullptr, &error,
      "application", m_application_id.c_str(), "purpose", KEY_PURPOSE, nullptr);
  g_clear_error(&error);
  SodiumSealer sealer(key);
  sodium_memzero(key.data(), key.size());
  // The key counts as kept only once it reads back as stored: a service that accepts a store and
  // keeps nothing (or something else) would lose every seal made under it.
  bool kept = false;
  if (stored) {
    std::string read_back = stored_text(service);
    kept = read_back == encoded;
    sodium_memzero(read_back.data(), read_back.size());
  }
  sodium_memzero(encoded.data(), encoded.size());
  g_object_unref(service);
  // A service that cannot keep the key (no default collection, a refused unlock, a store that
  // reads back otherwise) is as good as none for this run: the key file serves, and the user is
  // not asked again.
  if (!kept) {
    m_keeps_nothing = true;
    return {};
  }
  m_service_key = sealer;
  return {true, true, sealer};
}

namespace {

// The program's items in the service, found by their attributes alone, whether or not their
// collection is locked (GNOME Keyring cannot match a locked item on its schema name).
GList* find_items(SecretService* service, const std::string& application_id, bool& failed) {
  static const SecretSchema SEARCH_SCHEMA = [] {
    SecretSchema schema = KEY_SCHEMA;
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    return schema;
  }();
  GHashTable* attributes = secret_attributes_build(
      &SEARCH_SCHEMA, "application", application_id.c_str(), "purpose", KEY_PURPOSE, nullptr);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(service, &SEARCH_SCHEMA, attributes, SECRET_SEARCH_ALL,
                                            nullptr, &error);
  g_hash_table_unref(attributes);
  failed = error != nullptr;
  g_clear_error(&error);
  return items;
}

// The item's secret as text; none when it cannot be read (the service failed or did not answer
// in time), which says nothing of what the item holds.
std::optional<std::string> item_text(SecretItem* item) {
  GError* error = nullptr;
  if (!secret_item_load_secret_sync(item, nullptr, &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  SecretValue* value = secret_item_get_secret(item);
  if (!value) return std::nullopt;
  const gchar* text = secret_value_get_text(value);
  std::string out = text ? text : "";
  secret_value_unref(value);
  return out;
}

void free_items(GList* items) { g_list_free_full(items, g_object_unref); }

}  // namespace

GtkDataProtection::ServiceKey GtkDataProtection::stored_key(SecretService* service, bool unlock) {
  bool failed = false;
  GList* items = find_items(service, m_application_id, failed);
  if (failed) return {};
  if (!items) return {true, false, std::nullopt};
  ServiceKey found{true, true, std::nullopt};
  GList* locked = nullptr;
  for (GList* i = items; i; i = i->next) {
    if (secret_item_get_locked(SECRET_ITEM(i->data))) locked = g_list_append(locked, i->data);
  }
  if (locked && unlock) {
    // The keyring's own prompt asks the user; this thread waits for the answer, no other does.
    GError* error = nullptr;
    GList* unlocked = nullptr;
    (void)secret_service_unlock_sync(service, locked, nullptr, &unlocked, &error);
    g_clear_error(&error);
    free_items(unlocked);
  }
  g_list_free(locked);
  bool still_locked = false;
  bool unread = false;
  for (GList* i = items; i && !found.sealer; i = i->next) {
    auto* item = SECRET_ITEM(i->data);
    if (secret_item_get_locked(item)) {
      still_locked = true;
      continue;
    }
    auto text = item_text(item);
    if (!text) {
      unread = true;
      continue;
    }
    found.sealer = key_from_text(text->c_str());
    sodium_memzero(text->data(), text->size());
  }
  free_items(items);
  if (found.sealer) {
    m_service_key = found.sealer;
  } else if (still_locked) {
    // The user refused or could not unlock it: the item is still ours and is never replaced.
    m_unlock_refused = true;
  } else if (unread) {
    // A read that failed may have been of our key: the item stays, and the next call reads again.
  } else {
    // An item that holds no key of ours counts as none: a new one replaces it.
    found.item = false;
  }
  return found;
}

std::string GtkDataProtection::stored_text(SecretService* service) {
  bool failed = false;
  GList* items = find_items(service, m_application_id, failed);
  std::string text;
  for (GList* i = items; i && text.empty(); i = i->next) {
    if (secret_item_get_locked(SECRET_ITEM(i->data))) continue;
    text = item_text(SECRET_ITEM(i->data)).value_or("");
  }
  free_items(items);
  return text;
}

Result<std::string> GtkDataProtection::protect(std::string_view plain) {
  std::lock_guard lock(m_mutex);
  ServiceKey service = service_key(KeyFileMissing::Create);
  if (service.sealer) return service.sealer->seal(plain);
  // The service holds our key but will not give it (locked, or the read failed): a seal under
  // any other key would be lost.
  if (service.item) return Error("the keyring holding the key did not give it");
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
  // Sealed before the service was there: its owner seals it again under the service's key,
  // unless the service holds a key it will not give now.
  return Unsealed{std::move(plain), service.answered && !service.item};
}

void GtkDataProtection::drop_retired_key() {
  std::lock_guard lock(m_mutex);
  // Only once the service holds a key: until then the file's key is the only one.
  if (service_key(KeyFileMissing::Fail).sealer) (void)::unlink(m_key_path.c_str());
}

bool GtkDataProtection::unlock_refused() { return m_unlock_refused.load(); }

void GtkDataProtection::allow_unlock_prompt() { m_unlock_refused.store(false); }

void GtkDataProtection::run_in_background(std::function<void()> work) {
  std::lock_guard lock(m_worker->mutex);
  m_worker->queue.push_back(std::move(work));
  m_worker->wake.notify_one();
  if (m_worker->started) return;
  m_worker->started = true;
  std::thread([worker = m_worker] {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock lock(worker->mutex);
        worker->wake.wait(lock, [&] { return !worker->queue.empty(); });
        next = std::move(worker->queue.front());
        worker->queue.pop_front();
      }
      next();
    }
  }).detach();
}

void GtkDataProtection::on_key_store_appeared(std::function<void()> appeared) {
  struct Watch {
    std::function<void()> appeared;
    // The name had no owner when last seen: its next owner is a key store that appeared.
    bool absent = false;
  };
  if (m_watch) g_bus_unwatch_name(m_watch);
  m_watch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) noexcept {
        auto* watch = static_cast<Watch*>(data);
        if (!watch->absent) return;
        watch->absent = false;
        watch->appeared();
      },
      [](GDBusConnection*, const gchar*, gpointer data) noexcept {
        static_cast<Watch*>(data)->absent = true;
      },
      new Watch{std::move(appeared)}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

GtkDataProtection::~GtkDataProtection() {
  if (m_watch) g_bus_unwatch_name(m_watch);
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
