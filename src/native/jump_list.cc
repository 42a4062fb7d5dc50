/*
 * Builds the launcher's jump list from five fixed tasks. Each task relaunches the program with
 * --goto and a page of the web app in the current UI language, and the list is set on the
 * platform's jump list from the UI thread.
 */
#include "native/jump_list.h"

#include <string>

#include "common/failure.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "core/tray_texts.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"

namespace mirval::native {

std::vector<platform::JumpTask> jump_tasks(std::string_view web_origin, std::string_view lang,
                                           const TrayTexts& texts) {
  struct Row {
    std::string_view id;
    std::string_view title;
    std::string_view page;
  };
  const Row rows[] = {
      {"new-chat", texts.new_chat, "/dashboard?new=1"},
      {"agenda", texts.agenda, "/activity/agenda"},
      {"calendar", texts.calendar, "/activity/calendar"},
      {"activity", texts.activity, "/activity"},
      {"connectors", texts.connectors, "/integrations"},
  };
  std::vector<platform::JumpTask> tasks;
  for (const auto& row : rows) {
    // Example: web_origin W, lang "en" and the row page "/activity" give W + "/chat/en/activity".
    const std::string url =
        std::string(web_origin) + "/chat/" + std::string(lang) + std::string(row.page);
    // The URL is an argument of its own, so nothing in it is read as an option or a command.
    tasks.push_back({std::string(row.id), std::string(row.title), {"--goto", url}});
  }
  return tasks;
}

void build_jump_list(App& app) {
  platform::assert_ui_thread();
  auto* jump_list = app.platform().jump_list.get();
  // A platform without a jump list gets no tasks, and no failure is reported.
  if (!jump_list) return;
  const auto tasks = jump_tasks(service_config(app).web_origin, ui_language(app), tray_texts(app));
  ignore_failure(jump_list->set_tasks(tasks), "the launcher's tasks were not set");
}

void schedule_jump_list(App& app) {
  // The queued call holds app by reference, so app must outlive it.
  app.platform().event_loop->post([&app] { build_jump_list(app); });
}

}  // namespace mirval::native
