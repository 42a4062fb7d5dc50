#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/runtime.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "platform/headless/headless_platform.h"

namespace mirval::testing {

// A temporary folder removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(std::string_view name) const;

 private:
  std::string m_path;
};

// A ready App on the headless backend: virtual clock, a runtime whose gate the test opens, and
// roaming and local folders in a temporary folder (roaming/ and local/, as XDG_CONFIG_HOME and
// XDG_DATA_HOME would give them).
class TestApp {
 public:
  explicit TestApp(std::vector<std::string> args = {"mirval"});
  ~TestApp();

  platform::headless::HeadlessPlatform& platform() { return *m_platform; }
  VirtualClock& clock() { return m_clock; }
  Runtime& runtime() { return m_runtime; }
  App& app() { return *m_app; }
  const config::EmbeddedConfig& config() const { return m_config; }

  // <tmp>/local/com.mirval.desktop and <tmp>/roaming/com.mirval.desktop.
  std::string local_dir() const;
  std::string roaming_dir() const;
  std::string local_file(std::string_view name) const;
  std::string roaming_file(std::string_view name) const;

  // Runs queued UI work.
  std::size_t pump() { return m_platform->loop().pump(); }

 private:
  TempDir m_dir;
  std::unique_ptr<platform::headless::HeadlessPlatform> m_platform;
  VirtualClock m_clock;
  Runtime m_runtime;
  config::EmbeddedConfig m_config;
  std::unique_ptr<App> m_app;
};

// Writes `bytes` to `path`, creating its folder.
void write_test_file(const std::string& path, std::string_view bytes);
std::string read_test_file(const std::string& path);

// Turns fatal_exit into a FatalExit exception for the duration of a test.
struct FatalExit {
  std::string message;
};
class CatchFatal {
 public:
  CatchFatal();
  ~CatchFatal();
};

}  // namespace mirval::testing
