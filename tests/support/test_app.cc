/*
 * Gives tests a scratch folder that is removed with its content, and an App on the headless
 * platform with a virtual clock and a runtime. The App is built last, after the embedded config is
 * built and every platform folder points into the scratch folder. Small helpers write and read
 * test files and turn fatal exits into exceptions.
 */
#include "support/test_app.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "common/file_io.h"

namespace mirval::testing {

TempDir::TempDir() {
  // mkdtemp fills in the six trailing X characters in place, so the string's own buffer is passed
  // and then kept as the path.
  std::string base = std::filesystem::temp_directory_path().string() + "/mirval-test-XXXXXX";
  if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  m_path = base;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make folders read-only at times; make them writable again so they can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           m_path, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinked folders are skipped, so permissions change only inside the temporary tree and
    // never at a link's target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The root is handled separately because the iterator visits only what lies below it; every
  // error goes to ec, so the destructor does not throw.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(std::string_view name) const { return join_path(m_path, name); }

TestApp::TestApp(std::vector<std::string> args)
    : m_platform(std::make_unique<platform::headless::HeadlessPlatform>()) {
  auto built = config::build_context();
  if (!built) throw std::runtime_error("build_context failed");
  m_config = built.release_value();
  auto& folders = m_platform->headless_folders();
  folders.roaming = m_dir.file("roaming");
  folders.local = m_dir.file("local");
  folders.cache_dir = m_dir.file("cache");
  folders.downloads_dir = m_dir.file("downloads");
  folders.temp = m_dir.path();
  m_app = std::make_unique<App>(*m_platform, m_clock, m_runtime, m_config, std::move(args));
}

TestApp::~TestApp() {
  // Loops end when the clock shuts down; then the workers can be joined.
  m_clock.shut_down();
  m_runtime.shut_down();
}

std::string TestApp::local_dir() const { return m_dir.file("local/com.mirval.desktop"); }
std::string TestApp::roaming_dir() const { return m_dir.file("roaming/com.mirval.desktop"); }
std::string TestApp::local_file(std::string_view name) const {
  return join_path(local_dir(), name);
}
std::string TestApp::roaming_file(std::string_view name) const {
  return join_path(roaming_dir(), name);
}

void write_test_file(const std::string& path, std::string_view bytes) {
  auto slash = path.rfind('/');
  // A folder that cannot be made is ignored here; the write that follows then fails and throws
  // with the path.
  if (slash != std::string::npos) (void)create_dirs(path.substr(0, slash));
  if (!write_file(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::string read_test_file(const std::string& path) {
  // A test reads what it made, however large.
  auto bytes = read_file(path, SIZE_MAX);
  if (!bytes) throw std::runtime_error("cannot read " + path);
  return *bytes;
}

CatchFatal::CatchFatal() {
  // Throwing from the handler unwinds out of the fatal call, so the test can catch FatalExit with
  // its message.
  set_fatal_handler([](std::string_view message) { throw FatalExit{std::string(message)}; });
}

// Clearing the handler keeps the throwing handler from outliving this guard.
CatchFatal::~CatchFatal() { set_fatal_handler(nullptr); }

}  // namespace mirval::testing
