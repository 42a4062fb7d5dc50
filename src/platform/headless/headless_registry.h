/*
 * A registry for tests kept entirely in memory, so a test reads back with get_string whatever the
 * program wrote. Only string values are stored, as one map of names per key.
 */
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/registry.h"

namespace mirval::platform::headless {

class HeadlessRegistry final : public Registry {
 public:
  explicit HeadlessRegistry(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> create_key(std::string_view key) override;
  Result<void> set_string(std::string_view key, std::string_view name,
                          std::string_view value) override;
  std::optional<std::string> get_string(std::string_view key, std::string_view name) override;
  std::optional<std::uint32_t> get_dword(std::string_view key, std::string_view name) override;

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  // Keys and names must match exactly, including case.
  std::map<std::string, std::map<std::string, std::string>> m_strings;
};

}  // namespace mirval::platform::headless
