/*
 * Keeps an in-memory map from key to name to string value. Writes are recorded first and change
 * nothing when the recorder fails them. Reads are not recorded and only look up the map.
 */
#include "platform/headless/headless_registry.h"

namespace mirval::platform::headless {

Result<void> HeadlessRegistry::create_key(std::string_view key) {
  TRY(m_recorder.call("registry.create_key", key));
  std::lock_guard lock(m_mutex);
  // operator[] adds an empty key, or leaves an existing key and its values untouched.
  m_strings[std::string(key)];
  return {};
}

Result<void> HeadlessRegistry::set_string(std::string_view key, std::string_view name,
                                          std::string_view value) {
  TRY(m_recorder.call("registry.set_string",
                      std::string(key) + " " + std::string(name) + "=" + std::string(value)));
  std::lock_guard lock(m_mutex);
  // This creates the key if it is missing, so set_string works without create_key. A second write
  // to the same name overwrites the value.
  m_strings[std::string(key)][std::string(name)] = std::string(value);
  return {};
}

std::optional<std::string> HeadlessRegistry::get_string(std::string_view key,
                                                        std::string_view name) {
  std::lock_guard lock(m_mutex);
  auto k = m_strings.find(std::string(key));
  if (k == m_strings.end()) return std::nullopt;
  auto v = k->second.find(std::string(name));
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

// The program writes no number values, so none is ever found.
std::optional<std::uint32_t> HeadlessRegistry::get_dword(std::string_view, std::string_view) {
  return std::nullopt;
}

}  // namespace mirval::platform::headless
