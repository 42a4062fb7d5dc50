/*
 * Keeps registry-style string and DWORD values for the user in a JSON file under the config
 * folder. Each call takes the mutex and loads the file only on first use; afterwards it reads from
 * memory and does not see outside changes. Every write rewrites the whole file atomically.
 */
#include <mutex>

#include <glib.h>

#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// Registry keys and value names compare without regard to ASCII case, as on Windows. The
// values live in one JSON file: {key: {name: {"sz": text} | {"dword": n}}}.
class GtkRegistry final : public Registry {
 public:
  explicit GtkRegistry(GtkIdentity& identity) : m_identity(identity) {}

  Result<void> create_key(std::string_view key) override {
    std::lock_guard lock(m_mutex);
    TRY(load());
    auto& entry = m_values[ascii_lower(key)];
    // A key that already exists keeps its values; only a new null entry becomes an empty object.
    if (entry.is_null()) entry = json::object();
    return save();
  }

  Result<void> set_string(std::string_view key, std::string_view name,
                          std::string_view value) override {
    std::lock_guard lock(m_mutex);
    TRY(load());
    // Replaces any earlier value of that name, a dword included.
    m_values[ascii_lower(key)][ascii_lower(name)] = json{{"sz", std::string(value)}};
    return save();
  }

  std::optional<std::string> get_string(std::string_view key, std::string_view name) override {
    std::lock_guard lock(m_mutex);
    const json* v = find(key, name);
    // find returns null when loading fails, so a read error looks like a missing value.
    if (!v || !v->contains("sz") || !(*v)["sz"].is_string()) return std::nullopt;
    return (*v)["sz"].get<std::string>();
  }

  std::optional<std::uint32_t> get_dword(std::string_view key, std::string_view name) override {
    std::lock_guard lock(m_mutex);
    const json* v = find(key, name);
    if (!v || !v->contains("dword") || !(*v)["dword"].is_number_unsigned()) return std::nullopt;
    const auto n = (*v)["dword"].get<std::uint64_t>();
    // 4294967296 does not fit 32 bits and gives none rather than a truncated value.
    if (n > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }

 private:
  std::string path() const {
    return join_path(join_path(g_get_user_config_dir(), m_identity.app_id), "registry.json");
  }

  Result<void> load() {
    if (m_loaded) return {};
    auto text = read_file(path());
    m_values = json::object();
    if (text) {
      auto parsed = parse_json(*text);
      // A damaged file is started afresh rather than failing every write for good.
      if (parsed && parsed->is_object()) m_values = parsed.release_value();
    } else if (text.error().os_code != ENOENT) {
      return text.error();
    }
    m_loaded = true;
    return {};
  }

  Result<void> save() {
    const std::string file = path();
    TRY(create_private_dirs(join_path(g_get_user_config_dir(), m_identity.app_id)));
    // Owner-only permissions; the folder is created before every write.
    return write_file_atomic(file, dump_json(m_values), 0600);
  }

  const json* find(std::string_view key, std::string_view name) {
    if (!load()) return nullptr;
    auto k = m_values.find(ascii_lower(key));
    if (k == m_values.end() || !k->is_object()) return nullptr;
    auto v = k->find(ascii_lower(name));
    if (v == k->end() || !v->is_object()) return nullptr;
    return &*v;
  }

  GtkIdentity& m_identity;
  std::mutex m_mutex;
  bool m_loaded = false;
  json m_values;
};

}  // namespace

std::unique_ptr<Registry> make_gtk_registry(GtkIdentity& identity) {
  return std::make_unique<GtkRegistry>(identity);
}

}  // namespace mirval::platform::gtk
