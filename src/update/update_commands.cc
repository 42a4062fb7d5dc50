#include "update/update_commands.h"

#include "common/runtime.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "update/blocking_call.h"
#include "update/installer.h"
#include "update/update_check.h"
#include "update/update_files.h"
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

json pending_copy(App& app) {
  auto pending = app.state<UpdateState>()->pending.get();
  return pending && pending->is_object() ? *pending : json::object();
}

}  // namespace

json update_context_for(const std::optional<json>& pending, std::string_view current,
                        std::string_view lang) {
  const json update = pending && pending->is_object() ? *pending : json::object();
  // "latest_version" wins whenever it is present, even when it is not a text.
  const std::string latest = update.contains("latest_version")
                                 ? string_member(update, "latest_version")
                                 : string_member(update, "version");
  json context = json::object();
  context["current"] = std::string(current);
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
    close_update_window(app);
    app.runtime().spawn([&app, owner] { store_install_task(app, owner); });
    return json(nullptr);
  }
  // The package manager owns a packaged install; an update found by the service waits for it
  // there, so the person learns where and the window goes.
  if (app.platform().process_identity->is_packaged()) {
    platform::MessageSpec spec;
    spec.parent_label = "update";
    spec.title = "MIRVAL";
    spec.text = std::string(updates_with_system_text(ui_language(app)));
    app.platform().event_loop->post([&app, spec] {
      (void)app.dialogs().message(spec);
      close_update_window(app);
    });
    return json(nullptr);
  }
  const std::string url = string_member(update, "url");
  const std::string store_url = string_member(update, "store_url");
  if (!url.empty()) {
    // The window stays open until the update is handed on; its page has disabled its button.
    app.runtime().spawn(
        [&app, url, store_url] { download_and_install_update(app, url, store_url); });
  } else if (!store_url.empty()) {
    open_update_url(app, store_url);
    close_update_window(app);
  }
  return json(nullptr);
}

void store_install_task(App& app, const std::string& owner_label) {
  auto outcome = run_blocking<bool>(
      app, [&app, owner_label] { return app.platform().store->install_updates(owner_label); });
  if (outcome.task_failure) {
    append_update_log(app, "store install task: " + *outcome.task_failure);
    return;
  }
  const Result<bool>& result = *outcome.result;
  if (!result) {
    append_update_log(app, "store install failed: " + result.error().message);
    return;
  }
  append_update_log(app, std::string("store install finished: ") + (*result ? "true" : "false"));
}

}  // namespace mirval::update
