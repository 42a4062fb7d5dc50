#pragma once

#include <string_view>
#include <vector>

#include "core/ui_texts.h"
#include "platform/jump_list.h"

namespace mirval {
class App;
}

namespace mirval::native {

// The five tasks, in order: new chat, agenda, calendar, activity, connectors. Each starts the
// program with "--goto" and a page of the web app at `web_origin` in the language `lang`.
// Any thread.
std::vector<platform::JumpTask> jump_tasks(std::string_view web_origin, std::string_view lang,
                                           const TrayTexts& texts);

// Replaces the jump list with the tasks in the current UI language; a failure leaves the list
// shown so far. UI thread.
void build_jump_list(App& app);

// Queues build_jump_list on the UI thread. Any thread.
void schedule_jump_list(App& app);

}  // namespace mirval::native
