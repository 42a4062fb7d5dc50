/*
 * Fetches the account's UI language from the service and, when the reply names a known code that
 * differs from the current preference, stores it as the preference, saves it to the account_lang
 * file and queues the language-change callback on the UI thread. ui_language_sync_task runs the
 * blocking sync as a detached runtime task. The preference's write lock decides which of several
 * concurrent syncs does the write and the callback.
 */
#include "remote/ui_language_sync.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "common/runtime.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "remote/api_client.h"
#include "remote/remote_state.h"

namespace mirval::remote {

std::string account_lang_path(App& app) { return join_path(app_data_dir(app), "account_lang"); }

void sync_ui_language(App& app) {
  auto reply = api_get_json(app, "/api/ui/lang");
  // A failed request, a reply that is not an object, a missing or non-string lang, or an unknown
  // code each return here, leaving the preference and the file untouched.
  if (!reply || !reply->is_object()) return;
  auto lang = reply->find("lang");
  if (lang == reply->end() || !lang->is_string()) return;
  const std::string code = lang->get<std::string>();
  if (!is_account_language(code)) return;

  // The compare and the set happen under one write lock: only the sync that changed the value
  // goes on to write the file and rebuild.
  const bool changed = app.context().language_preference.with_write_lock(
      [&](std::optional<std::string>& preference) {
        // An unset preference never equals the code, so the first valid reply always counts as a
        // change.
        if (preference == code) return false;
        preference = code;
        return true;
      });
  if (!changed) return;
  ignore_failure(write_file_atomic(account_lang_path(app), code),
                 "the account language was not saved");
  app.platform().event_loop->post([&app] {
    if (auto remote = app.try_state<RemoteState>(); remote && remote->on_language_changed)
      remote->on_language_changed();
  });
}

void ui_language_sync_task(App& app) {
  app.runtime().spawn([&app] { sync_ui_language(app); });
}

}  // namespace mirval::remote
