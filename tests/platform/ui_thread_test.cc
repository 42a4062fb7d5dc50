#include "platform/ui_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/headless/headless_platform.h"

namespace mirval::platform {
namespace {

// Only debug builds check the thread rule; other builds compile the check away.
#ifndef NDEBUG

void ui_only_step() { assert_ui_thread(); }

void on_another_thread(const std::function<void()>& f) { std::thread(f).join(); }

// On the loop's own thread every UI call passes; entered from any other thread, one stops the
// program and names the function and the thread, the program's own as the backend's.
TEST(AssertUiThread, StopsAtAUiCallOffTheUiThread) {
  headless::HeadlessPlatform platform;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* said;
  };
  const Case cases[] = {
      {"program", ui_only_step,
       "ui_only_step.*ui_thread_test\\.cc:[0-9]+\\) runs on the UI thread only, entered on "
       "thread [0-9]+"},
      {"backend", [&] { platform.tray->set_checked("autostart", true); },
       "HeadlessTray::set_checked.*runs on the UI thread only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_DEATH(on_another_thread(c.call), c.said);
  }
}

// A test that pumps the headless queue on a thread of its own makes that thread the UI thread,
// for the work it runs and after it.
TEST(AssertUiThread, TheThreadPumpingTheHeadlessQueueIsTheUiThread) {
  headless::HeadlessPlatform platform;
  bool ran = false;
  platform.event_loop->post([&] {
    ui_only_step();
    ran = true;
  });
  on_another_thread([&] { platform.loop().pump(); });
  EXPECT_TRUE(ran);
  EXPECT_DEATH(ui_only_step(), "ui_only_step");
}

// Without a loop there is no UI thread to keep to: a part tested on its own is not checked.
TEST(AssertUiThread, ChecksNothingOnceTheLoopIsGone) {
  { headless::HeadlessPlatform platform; }
  on_another_thread(ui_only_step);
}

#endif

}  // namespace
}  // namespace mirval::platform
