/*
 * Decides whether an update is waiting by asking the service's version endpoint, the package
 * manager, or both, and turns a found update into the pending JSON that the update window reads.
 * check_server_update and check_store_update each return Pending while an update window exists.
 * offer stores the pending value before spawning the window task, so the window finds it set.
 * update_check_loop waits eight seconds, then runs a pass every six hours until a sleep returns
 * false. manual_update_check lifts the snooze, runs the fitting check and tells the person when
 * nothing was found or no answer came.
 */
#include "update/update_check.h"

#include <chrono>

#include "common/allocator_policy.h"
#include "common/clock.h"
#include "common/failure.h"
#include "common/file_io.h"
#include "common/number.h"
#include "common/text.h"
#include "config/embedded_config.h"
#include "config/service_config.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "update/blocking_call.h"
#include "update/deb_version.h"
#include "update/update_client.h"
#include "update/update_files.h"
#include "update/update_state.h"
#include "update/update_texts.h"
#include "update/update_window.h"

namespace mirval::update {
namespace {

constexpr std::chrono::seconds FIRST_CHECK_DELAY{8};
// 21600 seconds is six hours between background passes.
constexpr std::chrono::seconds CHECK_INTERVAL{21600};
constexpr std::chrono::seconds VERSION_TIMEOUT{30};

bool is_non_empty_string(const json& reply, const char* key) {
  auto it = reply.find(key);
  // get_ref is reached only after is_string succeeds, because get_ref on another JSON type throws;
  // it avoids copying the string.
  return it != reply.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

void set_pending(App& app, json update) {
  app.state<UpdateState>()->pending.set(std::move(update));
}

}  // namespace

std::string version_request_url(std::string_view web_origin,
                                const config::SemanticVersion& version) {
  return std::string(web_origin) +
         "/api/app/version?platform=" + std::string(config::update_platform()) +
         "&build=" + format_unsigned(config::build_number(version));
}

bool reply_offers_update(const json& reply) {
  if (!reply.is_object()) return false;
  auto available = reply.find("update_available");
  // Only the JSON boolean true counts, so a string "true" or the number 1 offers nothing.
  if (available == reply.end() || !available->is_boolean() || !available->get<bool>()) return false;
  return is_non_empty_string(reply, "url") || is_non_empty_string(reply, "store_url");
}

namespace {

// What the service's version endpoint said: an update it offers, nothing, or no usable answer.
struct ServerAnswer {
  // Failed is the default, so each bare `return {}` in ask_server means no usable answer.
  CheckResult result = CheckResult::Failed;
  json reply;
};

ServerAnswer ask_server(App& app) {
  auto client = remote::HttpClient::create(update_client_config(app, VERSION_TIMEOUT));
  if (!client) return {};
  remote::HttpRequest request;
  request.url =
      version_request_url(service_config(app).web_origin, app.config().identity.semantic_version);
  auto response = (*client)->send(request);
  if (!response || response->status < 200 || response->status > 299 || response->body_error)
    return {};
  auto reply = parse_json(lossy_utf8(response->body));
  // A body that does not parse as JSON is Failed, not NoUpdate, so nothing is claimed about the
  // version.
  if (!reply) return {};
  // A well-formed reply that offers nothing is NoUpdate, which lets a manual check say the program
  // is current.
  if (!reply_offers_update(*reply)) return {CheckResult::NoUpdate, json()};
  return {CheckResult::Pending, reply.release_value()};
}

std::string offered_version(const json& reply) {
  // The first key present decides: {"latest_version": 5, "version": "2.0"} gives the empty text,
  // and "version" is never read.
  for (const char* key : {"latest_version", "version"}) {
    auto it = reply.find(key);
    if (it != reply.end()) return it->is_string() ? it->get<std::string>() : std::string();
  }
  return {};
}

CheckResult offer(App& app, json update) {
  // The pending value is set before the window task starts, so the window's update_context already
  // sees it.
  set_pending(app, std::move(update));
  spawn_update_window_task(app);
  return CheckResult::Pending;
}

// The package manager's answer, logged as it came.
struct StoreAnswer {
  CheckResult result = CheckResult::Failed;
  platform::StoreUpdates updates;
};

StoreAnswer ask_store(App& app, CheckKind kind) {
  if (!app.platform().store->present()) {
    append_update_log(app, "store check: no package manager");
    return {};
  }
  const std::string owner = main_window_handle(app);
  auto outcome = run_blocking<platform::StoreUpdates>(
      app, [&app, owner] { return app.platform().store->check_updates(owner); });
  // task_failure means the blocking task itself did not complete; result is the store's own
  // answer.
  if (outcome.task_failure) {
    append_update_log(app, "store check task: " + *outcome.task_failure);
    return {};
  }
  const Result<platform::StoreUpdates>& result = *outcome.result;
  if (!result) {
    append_update_log(app, std::string("store check failed") +
                               (kind == CheckKind::Manual ? " (manual)" : "") + ": " +
                               result.error().message);
    return {};
  }
  // Zero updates is NoUpdate, even though the answer was successful.
  if (result->count == 0) {
    append_update_log(app, "store check: no update");
    return {CheckResult::NoUpdate, *result};
  }
  append_update_log(app, "store check: " + format_unsigned(result->count) +
                             " update(s), mandatory " + (result->mandatory ? "true" : "false") +
                             (result->version.empty() ? "" : ", version " + result->version));
  return {CheckResult::Pending, *result};
}

}  // namespace

CheckResult check_server_update(App& app) {
  // An open update window already shows an offer, so no request is made and Pending is reported.
  if (app.platform().windows->exists("update")) return CheckResult::Pending;
  ServerAnswer answer = ask_server(app);
  if (answer.result != CheckResult::Pending) return answer.result;
  return offer(app, std::move(answer.reply));
}

CheckResult check_store_update(App& app, CheckKind kind) {
  if (app.platform().windows->exists("update")) return CheckResult::Pending;
  // The package manager updates this install only from a source that carries the package; a
  // package installed from a file has none, so the service is asked too, and the newer offer
  // wins.
  const StoreAnswer store = ask_store(app, kind);
  ServerAnswer server = ask_server(app);
  if (server.result == CheckResult::Pending) {
    const std::string version = offered_version(server.reply);
    // The service wins when the store has nothing pending, or when its version orders above the
    // store's. For example, "1.5" beats a store "1.4", and it also beats an empty store version,
    // which orders below every version. An empty service version loses to a pending store update.
    const bool newer =
        store.result != CheckResult::Pending ||
        (!version.empty() && compare_deb_versions(version, store.updates.version) > 0);
    if (newer) {
      append_update_log(app,
                        "service check: " + (version.empty() ? std::string("an update") : version) +
                            " offered beyond the package manager's");
      return offer(app, std::move(server.reply));
    }
  }
  if (store.result == CheckResult::Pending) {
    // The store's offer has no "url", and its "store": true makes update_install take the store
    // road.
    json update{
        {"count", store.updates.count}, {"mandatory", store.updates.mandatory}, {"store", true}};
    if (!store.updates.version.empty()) update["latest_version"] = store.updates.version;
    return offer(app, std::move(update));
  }
  // Failed only when both roads failed. One NoUpdate with the other failed still reads as
  // NoUpdate.
  if (store.result == CheckResult::Failed && server.result == CheckResult::Failed)
    return CheckResult::Failed;
  return CheckResult::NoUpdate;
}

bool update_check_pass(App& app, bool packaged) {
  if (snooze_stands(app)) return false;
  if (packaged) {
    (void)check_store_update(app, CheckKind::Background);
  } else {
    (void)check_server_update(app);
  }
  // The check's own client, its CA store and connection are gone now; hours pass before the
  // next, so their pages go back rather than wait in the heap.
  release_free_pages();
  return true;
}

void update_check_loop(App& app, bool packaged) {
  Clock& clock = app.clock();
  // A false return from sleep_for ends the loop, either before the first pass or between passes.
  if (!clock.sleep_for(FIRST_CHECK_DELAY)) return;
  for (;;) {
    (void)update_check_pass(app, packaged);
    if (!clock.sleep_for(CHECK_INTERVAL)) return;
  }
}

void manual_update_check(App& app, const std::string& label) {
  // A snooze file that cannot be removed is ignored, and the check runs regardless.
  if (auto path = update_later_path(app))
    ignore_failure(remove_file_if_present(*path), "the update snooze was not cleared");
  const CheckResult result = app.platform().process_identity->is_packaged()
                                 ? check_store_update(app, CheckKind::Manual)
                                 : check_server_update(app);
  // Pending means a window already shows the update, so no message is needed.
  if (result == CheckResult::Pending) return;
  // A check that got no answer must not claim the program is current.
  platform::MessageSpec spec;
  spec.title = "MIRVAL";
  if (result == CheckResult::Failed) {
    spec.text = std::string(check_failed_text(ui_language(app)));
    spec.kind = platform::MessageKind::Warning;
  } else {
    spec.text = latest_version_text(app);
  }
  // The dialog runs on the UI thread. label and spec are moved into the task because this call's
  // locals are gone by then, and the parent is set only if that window still exists when the task
  // runs.
  app.platform().event_loop->post([&app, label, spec = std::move(spec)]() mutable {
    if (app.platform().windows->exists(label)) spec.parent_label = label;
    (void)app.dialogs().message(spec);
  });
}

std::string main_window_handle(App& app) {
  return app.platform().windows->exists("main") ? std::string("main") : std::string();
}

void install_update_hooks(App& app) {
  // The hook is assigned under the hooks' lock, so a reader holding that lock sees either no hook
  // or this one.
  app.state<native::NativeState>()->hooks.with_lock([](native::NativeHooks& hooks) {
    hooks.manual_update_check = [](App& app, const std::string& label) {
      manual_update_check(app, label);
    };
  });
}

}  // namespace mirval::update
