#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <cerrno>
#include <string_view>

#include "common/allocator_policy.h"
#include "common/clock.h"
#include "common/file_io.h"
#include "common/os_error.h"
#include "common/runtime.h"
#include "config/embedded_config.h"
#include "config/page_store.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "core/service_addresses.h"
#include "native/app_actions.h"
#include "native/app_menu.h"
#include "native/global_shortcut.h"
#include "platform/platform.h"
#include "shell/command_gate.h"
#include "shell/deep_links.h"
#include "shell/main_window_events.h"
#include "shell/permission_requests.h"
#include "shell/setup.h"
#include "webview/main_window.h"
#include "webview/navigation_policy.h"
#include "webview/page_recovery.h"
#include "webview/web_view_handlers.h"
#include "webview/window_state.h"

namespace mirval {
namespace {

constexpr std::size_t CONFIG_THREAD_STACK = 8 * 1024 * 1024;

struct ConfigJob {
  Result<config::EmbeddedConfig> result = Error("not built");
};

void* build_config_thread(void* arg) {
  static_cast<ConfigJob*>(arg)->result = config::make_context();
  return nullptr;
}

// The compiled-in configuration is built on a thread with an 8 MiB stack while the main
// thread waits.
config::EmbeddedConfig build_config_on_startup_thread() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, CONFIG_THREAD_STACK) != 0 ||
      pthread_create(&thread, &attr, build_config_thread, &job) != 0) {
    fatal_exit("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "the compiled-in context failed during creation: %s\n",
                 job.result.error().message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return job.result.release_value();
}

}  // namespace

void restart_program(const std::vector<std::string>& args) {
  // The link names the binary this process was started from; once the package manager has
  // replaced it, the kernel marks the old one " (deleted)" and the path holds the new one.
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return;
  std::string path(buffer, static_cast<std::size_t>(n));
  constexpr std::string_view DELETED = " (deleted)";
  if (path.ends_with(DELETED)) path.resize(path.size() - DELETED.size());
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  if (argv.empty()) argv.push_back(path.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The instance lock and socket are close-on-exec: the new binary finds no running instance
  // and becomes it, as any later start would.
  ::execv(path.c_str(), argv.data());
  std::fprintf(stderr, "MIRVAL: the program was not started again: %s\n",
               os_error_text(errno).c_str());
  std::fflush(stderr);
}

bool has_minimized_flag(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--minimized") != args.end();
}

StartOutcome start_services(App& app, const std::string& cwd) {
  auto& platform = app.platform();
  // Services, in order. A second launch hands over its arguments and ends here, before setup;
  // so does one that could not, since it cannot tell that no instance runs.
  auto role = platform.single_instance->acquire(
      app.args(), cwd, [&app](const std::vector<std::string>& a, const std::string& dir) {
        on_second_instance(app, a, dir);
      });
  if (!role) {
    std::fprintf(stderr, "MIRVAL: %s\n", role.error().message.c_str());
    std::fflush(stderr);
    return StartOutcome::Refused;
  }
  if (*role == platform::InstanceRole::Secondary) return StartOutcome::HandedOver;

  std::optional<std::string> window_state_file;
  if (auto dir = roaming_dir(app)) window_state_file = join_path(*dir, ".window-state.json");
  app.manage(std::make_shared<webview::WindowStateService>(*platform.windows, window_state_file));

  platform.global_shortcuts->on_shortcut(
      [&app](const std::string& accelerator, platform::ShortcutState state) {
        native::on_global_shortcut(app, accelerator, state);
      });

  // The page store on the local origin, and page calls through the grant check to the router.
  // Both only ever arrive once setup has built a window, so the service addresses are in place.
  platform.local_origin->on_request([&app](const std::string& path) {
    platform::LocalResponse response = config::serve_local_path(path);
    response.headers.emplace_back("Content-Security-Policy",
                                  config::local_page_policy(service_config(app).web_origin));
    return response;
  });
  // Calls arrive on the UI thread only, where the grant cache lives.
  platform.page_bridge->on_call([&app, grants = std::make_shared<config::GrantCache>()](
                                    const platform::BridgeCall& call, platform::BridgeReply reply) {
    handle_bridge_call(app, service_addresses(app).access, *grants, call, std::move(reply));
  });

  // The web views' handlers: navigation policy, edit menu, offline page, downloads, full screen,
  // permissions, and the title-bar icon that opens the app menu.
  webview::install_navigation_policy(app);
  webview::install_web_view_handlers(app);
  webview::install_page_recovery(app);
  // The key's action runs after the engine's key handling has returned: it may end the page's
  // web process.
  platform.web_view_events->on_window_key(
      [&app](const std::string& label, platform::WindowKey key) {
        app.platform().event_loop->post(
            [&app, label, key] { native::on_window_key(app, label, key); });
      });
  install_permission_handler(app);
  platform.windows->on_title_icon_click(
      [&app](const std::string& label, int, int) { native::build_app_menu(app, label); });

  // The desktop's request to end (a signal, the session ending) takes the tray's quit path.
  platform.event_loop->on_end_requested([&app] { webview::exit_app(app, 0); });

  // Handlers: window events after the setup step.
  platform.windows->on_window_event([&app](const std::string& label, platform::WindowEvent& e) {
    on_main_window_event(app, label, e);
  });
  return StartOutcome::Primary;
}

int run(platform::Platform& platform, const std::vector<std::string>& args,
        const std::string& cwd) {
  const StartMode mode = has_minimized_flag(args) ? StartMode::Minimized : StartMode::Normal;

  auto config = std::make_unique<config::EmbeddedConfig>(build_config_on_startup_thread());
  auto clock = std::make_unique<RealClock>();
  auto runtime = std::make_unique<Runtime>();
  auto app = std::make_unique<App>(platform, *clock, *runtime, *config, args);

  switch (start_services(*app, cwd)) {
    case StartOutcome::Primary:
      break;
    case StartOutcome::HandedOver:
      return 0;
    case StartOutcome::Refused:
      return 1;
  }

  if (auto r = setup_app(*app, mode); !r)
    fatal_exit("error while running MIRVAL: " + r.error().message);

  runtime->open_gate();
  // Set-up frees most of what it allocated (settings, tables, theme and icon work); hand those
  // pages back once the loop starts, or they stay counted against the program for its whole run.
  platform.event_loop->post([] { release_free_pages(); });
  const int code = platform.event_loop->run();
  if (app->context().restart_requested.load()) restart_program(args);
  // The background loops are neither stopped nor awaited: they end with the process, so what
  // they look up stays in place until then instead of going away under them.
  (void)app.release();
  (void)runtime.release();
  (void)clock.release();
  (void)config.release();
  return code;
}

}  // namespace mirval
