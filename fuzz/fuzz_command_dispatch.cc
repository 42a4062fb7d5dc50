// Page commands with any arguments, through the router, on the headless backend.
//
// Input: the first byte picks the command (table order; past the table's end the name is read
// from the input up to a line end, so unknown and near-miss names are tried too), the second
// picks the calling window, and the rest is the JSON text of the arguments (bytes that are not
// JSON arrive as one string, as a raw byte body would).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <unistd.h>

#include "common/file_io.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/text.h"
#include "config/command_table.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "files/files_state.h"
#include "fuzz_check.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "remote/api_client.h"
#include "remote/http_client.h"
#include "remote/remote_state.h"
#include "shell/command_router.h"
#include "support/test_app.h"
#include "update/update_state.h"
#include "webview/app_windows.h"
#include "webview/web_view_state.h"

namespace mirval {
namespace {

constexpr const char* WINDOWS[] = {"main", "", "settings", "approval", "win-1", "limit", "update"};

// One application for the whole run, as the program has one for its whole life.
struct FuzzApp {
  testing::TestApp t;
  std::string folder;  // the authorized folder

  FuzzApp() {
    auto& env = t.platform().headless_environment();
    // A loopback port that refuses connections: service calls fail at once, nothing leaves the
    // machine.
    env.set("MIRVAL_WEB_ORIGIN", "https://app.mirval.localhost:9");
    env.set("MIRVAL_SERVICE_DOMAIN", "mirval.localhost");
    env.set("MIRVAL_SIGNIN_ORIGIN", "https://auth.mirval.localhost:9");
    env.set("MIRVAL_HELP_ORIGIN", "https://help.mirval.localhost:9");
    env.set("MIRVAL_EXTRA_CA", "");
    if (!register_service_addresses(t.app())) std::abort();
    App& app = t.app();
    app.manage(std::make_shared<AppState>(Settings{}));
    app.manage(std::make_shared<webview::WebViewState>(1.0));
    app.manage(std::make_shared<native::NativeState>());
    (void)create_dirs(t.local_dir());
    (void)create_dirs(t.roaming_dir());
    auto files = files::load_files_state(t.app());
    // The temporary folder beside local/ and roaming/, with a few files to work on.
    const std::string base = t.local_dir().substr(0, t.local_dir().rfind("/local/"));
    testing::write_test_file(base + "/authorized/a.txt", "alpha\n");
    testing::write_test_file(base + "/authorized/sub/b.md", "beta\n");
    folder = *canonical_path(base + "/authorized");
    // Relative paths in the inputs ("authorized/a.txt") start there.
    if (::chdir(base.c_str()) != 0) std::abort();
    files->folders.set({folder});
    app.manage(files);
    auto remote = std::make_shared<remote::RemoteState>();
    remote->device_id = "00000000-0000-4000-8000-000000000000";
    auto client = remote::HttpClient::create(
        remote::service_client_config(app.config().identity, service_config(app)));
    if (client) remote->http_client = client.release_value();
    app.manage(remote);
    app.manage(std::make_shared<update::UpdateState>());
    t.runtime().open_gate();
    open_main();
  }

  void open_main() {
    if (!t.platform().windows->exists("main"))
      (void)webview::create_app_window(t.app(), "main", "index.html", platform::Visibility::Shown);
  }

  // Back to one window and an empty call record, so a long run does not grow.
  void reset() {
    t.pump();
    for (const auto& label : t.platform().windows->labels()) {
      if (label != "main") (void)t.platform().windows->close(label);
    }
    open_main();
    t.pump();
    t.platform().recorder.clear();
  }
};

FuzzApp& fuzz_app() {
  static FuzzApp app;
  return app;
}

// Waits for the answer while running the UI queue, since a task may wait for UI work.
bool await_answer(FuzzApp& f, std::mutex& mutex, std::condition_variable& cv, bool& answered) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::unique_lock lock(mutex);
  while (!answered) {
    lock.unlock();
    f.t.pump();
    lock.lock();
    if (answered) break;
    if (cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return answered; })) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

}  // namespace
}  // namespace mirval

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)mirval::fuzz_app();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirval;
  if (size < 2) return 0;
  FuzzApp& f = fuzz_app();
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  CommandCall call;
  if (data[0] < config::COMMANDS.size()) {
    call.command = std::string(config::COMMANDS[data[0]].name);
  } else {
    const auto end = rest.find('\n');
    call.command = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  call.window_label = WINDOWS[data[1] % std::size(WINDOWS)];
  call.bytes_payload = (data[1] & 0x80) != 0;
  auto arguments = parse_json(rest);
  call.arguments = arguments ? std::move(*arguments) : json(lossy_utf8(rest));

  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;
  // The reply calls its handler at most once, and this call waits for it, so the handler may
  // hold references to these locals.
  CommandReply reply([&](Result<json> outcome) {
    // Every answer is a value the page can take, or an error with a text it can show.
    FUZZ_CHECK(outcome.has_value() || !outcome.error().message.empty());
    if (outcome) (void)dump_json(*outcome);
    std::lock_guard lock(mutex);
    answered = true;
    cv.notify_all();
  });
  (void)dispatch_command(f.t.app(), std::move(call), reply);
  if (!await_answer(f, mutex, cv, answered)) {
    // A command that never answers leaves its page waiting forever.
    std::fprintf(stderr, "no answer within 10 s\n");
    std::abort();
  }
  f.reset();
  return 0;
}
