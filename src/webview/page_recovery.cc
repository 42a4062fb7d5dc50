#include "webview/page_recovery.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/failure.h"
#include "common/runtime.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/web_view_handlers.h"
#include "webview/web_view_state.h"

namespace mirval::webview {
namespace {

using namespace std::chrono_literals;

// A page that keeps ending is not loaded again for ever: past this many ends in a minute the
// window shows that it stopped.
constexpr std::size_t RELOADS_PER_MINUTE = 3;
constexpr Clock::Duration RELOAD_WINDOW = 60s;
constexpr Clock::Duration UNANSWERED_BEFORE_ASKING = 10s;

std::string_view end_reason(platform::WebProcessEnd why) {
  switch (why) {
    case platform::WebProcessEnd::Crashed:
      return "it crashed or was killed";
    case platform::WebProcessEnd::ExceededMemory:
      return "it went past its memory limit";
    case platform::WebProcessEnd::EndedByProgram:
      return "the program ended it, as its page did not answer";
  }
  return "unknown reason";
}

template <typename F>
decltype(auto) with_health(App& app, const std::string& label, F&& f) {
  auto state = app.try_state<WebViewState>();
  if (!state) {
    PageHealth none;
    return f(none);
  }
  return state->page_health.with_lock(
      [&](std::map<std::string, PageHealth>& all) { return f(all[label]); });
}

// Whether the end may still be mended by loading the page again; notes the end either way. An end
// the program asked for, for a page that did not answer, is not the page's fault.
bool may_reload(App& app, const std::string& label, platform::WebProcessEnd why) {
  const Clock::Duration now = app.clock().now();
  return with_health(app, label, [&](PageHealth& health) {
    health.responsive = true;
    ++health.stops;
    if (why == platform::WebProcessEnd::EndedByProgram) return true;
    while (!health.ends.empty() && now - health.ends.front() >= RELOAD_WINDOW)
      health.ends.pop_front();
    health.ends.push_back(now);
    return health.ends.size() <= RELOADS_PER_MINUTE;
  });
}

// Asks the owner about window `label` once its page has not answered since stop `stop`.
void ask_about_unanswered_page(App& app, const std::string& label, std::uint64_t stop) {
  platform::assert_ui_thread();
  auto still_stopped = [&] {
    return with_health(app, label, [&](PageHealth& h) { return !h.responsive && h.stops == stop; });
  };
  auto& platform = app.platform();
  if (!platform.windows->exists(label) || !still_stopped()) return;
  const UiStrings& texts = ui_strings(app);
  platform::MessageSpec spec;
  spec.parent_label = label;
  spec.title = "MIRVAL";
  spec.text = std::string(texts.page_not_responding);
  spec.kind = platform::MessageKind::Warning;
  spec.buttons = {std::string(texts.page_wait), std::string(texts.page_reload)};
  const std::optional<int> chosen = app.dialogs().message(spec);
  // The page may have come back, or ended, while the box was open.
  if (!still_stopped()) return;
  if (chosen == 1) {
    ignore_failure(platform.windows->end_web_process(label),
                   "the page that did not answer was not ended");
    return;
  }
  // Waiting: asked again if it still does not answer after as long again.
  on_page_responsive(app, label, false);
}

}  // namespace

void on_web_process_ended(App& app, const std::string& label, platform::WebProcessEnd why) {
  platform::assert_ui_thread();
  report_failure("the web process of window \"" + label + "\" ended", Error(std::string(end_reason(why))));
  auto& windows = *app.platform().windows;
  if (!windows.exists(label)) return;
  if (may_reload(app, label, why)) {
    ignore_failure(windows.reload(label), "the page whose web process ended was not loaded again");
    return;
  }
  const std::string last = windows.current_url(label).value_or("");
  ignore_failure(windows.navigate(label, offline_page_url("stopped", last)),
                 "the page that stopped was not replaced by the offline page");
}

void on_page_responsive(App& app, const std::string& label, bool responsive) {
  platform::assert_ui_thread();
  const std::uint64_t stop = with_health(app, label, [&](PageHealth& health) {
    if (responsive) {
      health.responsive = true;
      return health.stops;
    }
    health.responsive = false;
    return ++health.stops;
  });
  if (responsive) return;
  app.runtime().spawn([&app, label, stop] {
    if (!app.clock().sleep_for(UNANSWERED_BEFORE_ASKING)) return;
    app.platform().event_loop->post(
        [&app, label, stop] { ask_about_unanswered_page(app, label, stop); });
  });
}

void reload_page(App& app, const std::string& label) {
  platform::assert_ui_thread();
  const bool responsive =
      with_health(app, label, [](PageHealth& health) { return health.responsive; });
  auto& windows = *app.platform().windows;
  if (responsive) {
    ignore_failure(windows.reload(label), "the page was not reloaded");
    return;
  }
  // A page stuck in its script would stay stuck in the same process.
  ignore_failure(windows.end_web_process(label), "the page that did not answer was not ended");
}

void install_page_recovery(App& app) {
  auto& events = *app.platform().web_view_events;
  // Both act once the engine's signal has returned.
  events.on_web_process_ended([&app](const std::string& label, platform::WebProcessEnd why) {
    app.platform().event_loop->post([&app, label, why] { on_web_process_ended(app, label, why); });
  });
  events.on_page_responsive([&app](const std::string& label, bool responsive) {
    app.platform().event_loop->post(
        [&app, label, responsive] { on_page_responsive(app, label, responsive); });
  });
}

}  // namespace mirval::webview
