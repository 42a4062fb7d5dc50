/*
 * Tests the jump list built for the app's UI language. A table checks the five tasks' titles and
 * --goto URLs for each mix of account preference and system languages. Fixture tests check three
 * things: rebuilding after a language change, keeping the last list when setting the tasks fails,
 * and each task's arguments, given as a second instance's command line, opening their page in the
 * single main window. schedule_jump_list posts the build to the UI queue, so the table test pumps
 * before it reads the tasks, while build_jump_list's result is read right after the call.
 */
#include "native/jump_list.h"

#include <gtest/gtest.h>

#include "native/native_fixture.h"
#include "shell/deep_links.h"

namespace mirval::native {
namespace {

using platform::JumpTask;
using testing::NativeTest;

// Every expected task URL is this origin, then /chat/ and the language segment, then the page
// path.
constexpr std::string_view WEB = "https://app.mirval.example";

// preference, when set, becomes the account language; system_languages is what the headless locale
// reports, in order; lang is the language segment expected in the URLs; titles holds the five task
// titles in task order.
struct LanguageCase {
  const char* name;
  std::optional<std::string> preference;
  std::vector<std::string> system_languages;
  const char* lang;
  std::vector<std::string> titles;
};

class JumpList : public NativeTest {};
class JumpListLanguage : public NativeTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(JumpListLanguage, TitlesAndUrls) {
  const auto& c = GetParam();
  {
    // The locale's language list is replaced under its own mutex, in a scope that releases the
    // lock before the app reads it.
    auto& locale = platform().headless_locale();
    std::lock_guard lock(locale.mutex);
    locale.languages = c.system_languages;
  }
  if (c.preference) set_language(*c.preference);
  schedule_jump_list(app());
  // Built on the UI queue, not in place.
  EXPECT_TRUE(platform().headless_jump_list().tasks().empty());
  t.pump();

  // For the SpanishSystem row this gives WEB + "/chat/es", so the agenda task's URL ends in
  // /chat/es/activity/agenda.
  const std::string chat = std::string(WEB) + "/chat/" + c.lang;
  const std::vector<std::string> pages = {"/dashboard?new=1", "/activity/agenda",
                                          "/activity/calendar", "/activity", "/integrations"};
  const std::vector<std::string> ids = {"new-chat", "agenda", "calendar", "activity", "connectors"};
  std::vector<JumpTask> want;
  // Ids, titles and pages are matched by index, so the expected list fixes the order of the tasks
  // as well as their content.
  for (std::size_t i = 0; i < 5; ++i)
    want.push_back({ids[i], c.titles[i], {"--goto", chat + pages[i]}});
  EXPECT_EQ(platform().headless_jump_list().tasks(), want);
}

// FrenchSystemGetsEnglish shows that a system language with no titles of its own falls back to
// English. EuropeanPortuguesePreference keeps pt in the URLs but shares br's titles.
// PreferenceOverSystem shows that a set preference beats the system list.
INSTANTIATE_TEST_SUITE_P(
    Table, JumpListLanguage,
    ::testing::Values(
        LanguageCase{"English",
                     std::nullopt,
                     {"en-US"},
                     "en",
                     {"New chat", "Agenda", "Calendar", "Activity", "Connectors"}},
        LanguageCase{"BrazilianPreference",
                     "br",
                     {"en-US"},
                     "br",
                     {"Nova conversa", "Agenda", "Calendário", "Atividades", "Conectores"}},
        LanguageCase{"EuropeanPortuguesePreference",
                     "pt",
                     {"es-ES"},
                     "pt",
                     {"Nova conversa", "Agenda", "Calendário", "Atividades", "Conectores"}},
        LanguageCase{"SpanishSystem",
                     std::nullopt,
                     {"es-ES", "en-US"},
                     "es",
                     {"Nueva conversación", "Agenda", "Calendario", "Actividades", "Conectores"}},
        LanguageCase{"FrenchSystemGetsEnglish",
                     std::nullopt,
                     {"fr-FR"},
                     "en",
                     {"New chat", "Agenda", "Calendar", "Activity", "Connectors"}},
        LanguageCase{"PreferenceOverSystem",
                     "en",
                     {"es-ES"},
                     "en",
                     {"New chat", "Agenda", "Calendar", "Activity", "Connectors"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JumpList, LanguageChangeReplacesTheList) {
  build_jump_list(app());
  // Index 3 is the activity task. Checking it before and after the change shows that the URL's
  // language segment follows the new preference.
  EXPECT_EQ(platform().headless_jump_list().tasks()[3].arguments,
            (std::vector<std::string>{"--goto", std::string(WEB) + "/chat/en/activity"}));
  set_language("es");
  build_jump_list(app());
  auto tasks = platform().headless_jump_list().tasks();
  ASSERT_EQ(tasks.size(), 5u);
  EXPECT_EQ(tasks[3].title, "Actividades");
  EXPECT_EQ(tasks[3].arguments,
            (std::vector<std::string>{"--goto", std::string(WEB) + "/chat/es/activity"}));
}

TEST_F(JumpList, FailedBuildKeepsTheListShownSoFar) {
  build_jump_list(app());
  const auto before = platform().headless_jump_list().tasks();
  set_language("es");
  // Makes the next jump_list.set_tasks call fail with this message, so the Spanish build cannot
  // replace the English tasks already set.
  platform().recorder.fail("jump_list.set_tasks", "no desktop entry");
  build_jump_list(app());
  EXPECT_EQ(platform().headless_jump_list().tasks(), before);
}

// A task starts the program again; the running instance receives that command line.
TEST_F(JumpList, TaskArgumentsOpenTheirPageInTheRunningInstance) {
  open("main");
  set_language("es");
  build_jump_list(app());
  const auto tasks = platform().headless_jump_list().tasks();
  ASSERT_EQ(tasks.size(), 5u);
  for (const auto& task : tasks) {
    SCOPED_TRACE(task.id);
    // Hides the window before each task, so the visibility check proves the second instance showed
    // it again.
    ASSERT_TRUE(platform().windows->hide("main"));
    // A program path comes first, then the task's own arguments, the way the system would start
    // the program.
    std::vector<std::string> argv{"/opt/mirval/mirval"};
    argv.insert(argv.end(), task.arguments.begin(), task.arguments.end());
    platform().recorder.clear();
    // The running instance receives the new command line and a working directory, and the main
    // window must load arguments[1], the URL after --goto.
    on_second_instance(app(), argv, "/home/user");
    EXPECT_EQ(windows().window("main")->url, task.arguments[1]);
    EXPECT_TRUE(windows().is_visible("main"));
    // The one main window, no second one.
    EXPECT_EQ(platform().windows->labels(), (std::vector<std::string>{"main"}));
  }
  // After the loop the window shows the page of the last task, connectors, which is the
  // integrations path.
  EXPECT_EQ(windows().window("main")->url, std::string(WEB) + "/chat/es/integrations");
}

}  // namespace
}  // namespace mirval::native
