/*
 * Serves the update window's commands on the UI thread, reading the pending update JSON that the
 * checks stored. update_context flattens that value into the fields the page shows, and
 * update_dismiss snoozes and closes the window. update_install picks its road from the "store"
 * flag, then "url", then "store_url". Long work is spawned on the runtime, so each command returns
 * null at once while the store install or the package download reports its outcome later.
 */
#include "update/update_commands.h"

#include "common/runtime.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "update/blocking_call.h"
#include "update/installer.h"
#include "update/update_check.h"
#include "update/update_files.h"
#include "update/update_outcome.h"
#include "update/update_state.h"
#include "update/update_texts.h"
#include "update/update_window.h"

namespace mirval::update {
namespace {

std::string string_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// "latest_version" wins whenever it is present, even when it is not a text.
std::string offered_version(const json& update) {
  // For example, {"latest_version": null, "version": "2.0"} gives the empty text.
  return update.contains("latest_version") ? string_member(update, "latest_version")
                                           : string_member(update, "version");
}

json pending_copy(App& app) {
  auto pending = app.state<UpdateState>()->pending.get();
  // The spawned tasks work from this copy, never from the shared pending state. Anything other
  // than an object becomes {}.
  return pending && pending->is_object() ? *pending : json::object();
}

}  // namespace

json update_context_for(const std::optional<json>& pending, std::string_view current,
                        std::string_view lang) {
  const json update = pending && pending->is_object() ? *pending : json::object();
  const std::string latest = offered_version(update);
  json context = json::object();
  context["current"] = std::string(current);
  // This is true only for a non-empty "url" string; a store-only offer gives false.
  context["has_installer"] = !string_member(update, "url").empty();
  context["lang"] = std::string(lang);
  context["latest"] = latest;
  context["mandatory"] = bool_member(update, "mandatory");
  context["store"] = bool_member(update, "store");
  context["store_url"] = string_member(update, "store_url");
  return context;
}

Result<json> update_context(App& app) {
  platform::assert_ui_thread();
  return update_context_for(app.state<UpdateState>()->pending.get(), app.config().identity.version,
                            ui_language(app));
}

Result<json> update_dismiss(App& app) {
  platform::assert_ui_thread();
  write_snooze(app);
  close_update_window(app);
  return json(nullptr);
}

Result<json> update_install(App& app) {
  platform::assert_ui_thread();
  const json update = pending_copy(app);
  if (bool_member(update, "store")) {
    const std::string owner = main_window_handle(app);
    // On the store road the update window closes at once, and the store's own UI is owned by the
    // main window when one exists.
    close_update_window(app);
    const std::string version = offered_version(update);
    // owner and version are captured by value because the task outlives this call.
    app.runtime().spawn([&app, owner, version] { store_install_task(app, owner, version); });
    return json(nullptr);
  }
  OfferedPackage offer;
  offer.url = string_member(update, "url");
  offer.store_url = string_member(update, "store_url");
  offer.version = offered_version(update);
  // When neither url nor store_url is set, nothing starts and the window stays open.
  if (!offer.url.empty()) {
    // The window stays open until the update is handed on; its page has disabled its button.
    app.runtime().spawn([&app, offer] { download_and_install_update(app, offer); });
  } else if (!offer.store_url.empty()) {
    open_update_url(app, offer.store_url);
    close_update_window(app);
  }
  return json(nullptr);
}

void store_install_task(App& app, const std::string& owner_label, const std::string& version) {
  auto outcome = run_blocking<bool>(
      app, [&app, owner_label] { return app.platform().store->install_updates(owner_label); });
  // The store road has no page of its own; the service's site offers the package instead.
  const std::string page = service_config(app).website;
  if (outcome.task_failure) {
    append_update_log(app, "store install task: " + *outcome.task_failure);
    return report_update_failure(app, *outcome.task_failure, page, DownloadPage::Offered);
  }
  const Result<bool>& result = *outcome.result;
  if (!result) {
    append_update_log(app, "store install failed: " + result.error().message);
    return report_update_failure(app, result.error().message, page, DownloadPage::Offered);
  }
  append_update_log(app, std::string("store install finished: ") + (*result ? "true" : "false"));
  // A false answer means the store ran but installed nothing, which is told as a failure with the
  // site offered.
  if (*result) return report_update_installed(app, version);
  report_update_failure(app, std::string(nothing_installed_text(ui_language(app))), page,
                        DownloadPage::Offered);
}

}  // namespace mirval::update
