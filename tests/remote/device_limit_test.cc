#include "remote/device_limit.h"

#include <gtest/gtest.h>

#include "config/service_config.h"
#include "remote_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;

class DeviceLimitTest : public RemoteTest {
 protected:
  std::optional<json> kept() { return app().context().last_limit_reply.get(); }
  bool window() { return t.platform().windows->exists("limit"); }
};

TEST_F(DeviceLimitTest, AReplyOverTheLimitIsKeptAndAsksForTheWindow) {
  const json reply = {{"device_limit", true}, {"limit", 3}, {"used", 3}, {"extra", {1, 2}}};
  EXPECT_TRUE(handle_device_limit(app(), reply));
  EXPECT_EQ(kept(), reply);
  // The window is built on the UI thread, never by the caller.
  EXPECT_FALSE(window());
  t.pump();
  EXPECT_EQ(recorder().calls_starting("windows.build"),
            std::vector<std::string>{"windows.build limit " + config::local_page_url("limit.html") +
                                     " shown"});

  // Every such reply asks again; an open window is left as it is.
  const json again = {{"device_limit", true}, {"limit", 4}};
  EXPECT_TRUE(handle_device_limit(app(), again));
  t.pump();
  EXPECT_EQ(kept(), again);
  EXPECT_EQ(recorder().calls_starting("windows.build").size(), 1u);
  // Focused once, when it was built with nothing saved for it; not again.
  EXPECT_EQ(recorder().calls_starting("windows.focus"),
            std::vector<std::string>{"windows.focus limit"});
  EXPECT_EQ(t.platform().headless_windows().window("limit")->reloads, 0);
}

TEST_F(DeviceLimitTest, AnyOtherReplyChangesNothing) {
  app().context().last_limit_reply.set(json{{"device_limit", true}});
  for (const json& reply :
       {json::object(), json{{"device_limit", "true"}}, json{{"device_limit", 1}},
        json{{"device_limit", false}}, json::array({json{{"device_limit", true}}})}) {
    SCOPED_TRACE(dump_json(reply));
    EXPECT_FALSE(handle_device_limit(app(), reply));
  }
  EXPECT_EQ(t.pump(), 0u);
  EXPECT_EQ(kept(), (json{{"device_limit", true}}));
}

TEST_F(DeviceLimitTest, TheWindowClosesOnlyWhenAReplyWasKept) {
  close_limit_window_async(app());
  EXPECT_EQ(t.pump(), 0u);

  ASSERT_TRUE(handle_device_limit(app(), json{{"device_limit", true}}));
  t.pump();
  ASSERT_TRUE(window());
  close_limit_window_async(app());
  EXPECT_FALSE(kept());
  t.pump();
  EXPECT_FALSE(window());
  EXPECT_EQ(recorder().calls_starting("windows.close"),
            std::vector<std::string>{"windows.close limit"});

  // A window the user closed by hand: taking the slot still closes nothing that is not there.
  ASSERT_TRUE(handle_device_limit(app(), json{{"device_limit", true}}));
  t.pump();
  ASSERT_TRUE(t.platform().windows->close("limit"));
  recorder().clear();
  close_limit_window_async(app());
  t.pump();
  EXPECT_TRUE(recorder().calls_starting("windows.close").empty());
}

TEST_F(DeviceLimitTest, TheWindowIsBuiltAsTheLimitRowSays) {
  open_limit_window(app());
  auto built = t.platform().headless_windows().window("limit");
  ASSERT_TRUE(built);
  const platform::WindowSpec& spec = built->spec;
  EXPECT_EQ(spec.title, "MIRVAL");
  EXPECT_EQ(spec.url, config::local_page_url("limit.html"));
  EXPECT_EQ(std::pair(spec.width, spec.height), std::pair(500, 600));
  EXPECT_EQ(std::pair(spec.min_width, spec.min_height), std::pair(400, 420));
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.center);
  EXPECT_FALSE(spec.always_on_top);
  // The language of the page comes with its init scripts; the page script does not.
  bool language = false;
  for (const auto& script : spec.init_scripts) {
    if (script.find("window.__MIR_LANG__") != std::string::npos) language = true;
  }
  EXPECT_TRUE(language);
}

TEST_F(DeviceLimitTest, WindowFailuresAreIgnored) {
  recorder().fail("windows.build", "no display");
  open_limit_window(app());
  EXPECT_FALSE(window());
  recorder().unfail("windows.build");
  open_limit_window(app());
  recorder().fail("windows.close", "busy");
  close_limit_window(app());
  EXPECT_TRUE(window());
}

}  // namespace
}  // namespace mirval::remote
