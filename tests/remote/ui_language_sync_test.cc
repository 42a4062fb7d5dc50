#include "remote/ui_language_sync.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/file_io.h"
#include "remote/remote_commands.h"
#include "remote_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;

const std::string TOKEN = jwt(R"({"sub":"u1"})");

class LanguageSync : public RemoteTest {
 protected:
  std::size_t rebuilds() {
    t.pump();
    return recorder().calls_starting("tray.set_menu").size();
  }
};

struct LangCase {
  const char* name;
  Reply reply;
  std::optional<std::string> want;  // the preference afterwards; it starts as "pt"
  bool signs_out = false;
};

class LanguageReply : public LanguageSync, public ::testing::WithParamInterface<LangCase> {};

TEST_P(LanguageReply, OnlyAKnownNewCodeChangesTheLanguage) {
  const LangCase& c = GetParam();
  service->on("GET", "/api/ui/lang", c.reply);
  hold(TOKEN);
  app().context().language_preference.set("pt");
  const bool changes = c.want != std::optional<std::string>("pt");

  sync_ui_language(app());

  EXPECT_EQ(service->requests_to("/api/ui/lang").size(), 1u);
  EXPECT_EQ(app().context().language_preference.get(), c.want);
  if (changes) {
    // The two letters alone, no line end.
    EXPECT_EQ(mirval::testing::read_test_file(account_lang_path(app())), *c.want);
  } else {
    EXPECT_FALSE(path_exists(account_lang_path(app())));
  }
  EXPECT_EQ(rebuilds(), changes ? 1u : 0u);
  EXPECT_EQ(current_token(app()).has_value(), !c.signs_out);
  EXPECT_EQ(notices().size(), c.signs_out ? 1u : 0u);
}

Reply lang(std::string body, int status = 200) { return Reply{status, std::move(body)}; }

INSTANTIATE_TEST_SUITE_P(
    Table, LanguageReply,
    ::testing::Values(LangCase{"Brazilian", lang(R"({"lang":"br","other":1})"), "br"},
                      LangCase{"Spanish", lang(R"({"lang":"es"})"), "es"},
                      LangCase{"English", lang(R"({"lang":"en"})"), "en"},
                      LangCase{"SameCode", lang(R"({"lang":"pt"})"), "pt"},
                      LangCase{"UpperCase", lang(R"({"lang":"BR"})"), "pt"},
                      LangCase{"RegionalTag", lang(R"({"lang":"pt-BR"})"), "pt"},
                      LangCase{"UnknownCode", lang(R"({"lang":"fr"})"), "pt"},
                      LangCase{"PaddedCode", lang(R"({"lang":" br"})"), "pt"},
                      LangCase{"NotAString", lang(R"({"lang":2})"), "pt"},
                      LangCase{"Missing", lang(R"({"language":"br"})"), "pt"},
                      LangCase{"NotAnObject", lang(R"("br")"), "pt"},
                      LangCase{"NotJson", lang("br"), "pt"},
                      LangCase{"ServerError", lang(R"({"lang":"br"})", 500), "pt"},
                      LangCase{"Unauthorized", lang(R"({"lang":"br"})", 401), "pt", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguageSync, SignedOutAsksNothing) {
  service->on("GET", "/api/ui/lang", Reply{200, R"({"lang":"br"})"});
  sync_ui_language(app());
  EXPECT_TRUE(service->requests().empty());
  EXPECT_FALSE(app().context().language_preference.get());
}

TEST_F(LanguageSync, AfterASessionResetTheNextSyncRestoresBoth) {
  service->on("GET", "/api/ui/lang", Reply{200, R"({"lang":"br"})"});
  hold(TOKEN);
  sync_ui_language(app());
  ASSERT_EQ(app().context().language_preference.get(), "br");

  // Another user signs in: the reset forgets the language and its file.
  ASSERT_TRUE(set_auth_token(app(), jwt(R"({"sub":"u2"})")));
  EXPECT_FALSE(app().context().language_preference.get());
  EXPECT_FALSE(path_exists(account_lang_path(app())));

  sync_ui_language(app());
  EXPECT_EQ(app().context().language_preference.get(), "br");
  EXPECT_EQ(mirval::testing::read_test_file(account_lang_path(app())), "br");
}

TEST_F(LanguageSync, TwoSyncsOfTheSameCodeRebuildOnce) {
  // Both requests are in flight before either is answered.
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  service->on("GET", "/api/ui/lang", [&](const test_service::RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; });
    return Reply{200, R"({"lang":"br"})"};
  });
  hold(TOKEN);
  app().context().language_preference.set("pt");

  std::thread first([&] { sync_ui_language(app()); });
  std::thread second([&] { sync_ui_language(app()); });
  first.join();
  second.join();

  EXPECT_EQ(arrived, 2);
  EXPECT_EQ(app().context().language_preference.get(), "br");
  EXPECT_EQ(mirval::testing::read_test_file(account_lang_path(app())), "br");
  EXPECT_EQ(rebuilds(), 1u);
  // The rebuilt menu is in the new language.
  auto menu = t.platform().headless_tray().spec()->menu;
  ASSERT_FALSE(menu.entries.empty());
  EXPECT_EQ(menu.entries[0].label, "Abrir MIRVAL");
}

}  // namespace
}  // namespace mirval::remote
