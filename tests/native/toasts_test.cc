#include "native/toasts.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "config/embedded_config.h"
#include "core/app_state.h"
#include "native/badge_images.h"
#include "native/native_fixture.h"
#include "remote/remote_state.h"
#include "remote/session_reset.h"
#include "shell/setup.h"

namespace mirval::native {
namespace {

using platform::ToastSetting;
using testing::NativeTest;

constexpr std::string_view WEB = "https://app.mirval.example";
constexpr std::string_view HOST = "app.mirval.example";

// base64url without padding (https://www.rfc-editor.org/rfc/rfc4648#section-5).
std::string base64url(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += ALPHABET[(buffer >> bits) & 63];
    }
  }
  if (bits > 0) out += ALPHABET[(buffer << (6 - bits)) & 63];
  return out;
}

// A JWT-shaped token for the user `sub` (no signature is checked anywhere).
std::string token_for(std::string_view payload_json) {
  return base64url(R"({"alg":"HS256"})") + "." + base64url(payload_json) + ".sig";
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class ToastTest : public NativeTest {
 protected:
  ToastTest() {
    remote = std::make_shared<remote::RemoteState>();
    wire_service_events(app(), *remote);
    app().manage(remote);
  }

  platform::headless::HeadlessToasts& toasts() { return platform().headless_toasts(); }

  std::shared_ptr<remote::RemoteState> remote;
};

// Truncation and logo

struct CutCase {
  const char* name;
  std::string title;
  std::string body;
  std::string want_title;
  std::string want_body;
};

class ToastCut : public ToastTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ToastCut, CutsByCharactersNotBytes) {
  const CutCase& c = GetParam();
  ASSERT_TRUE(show_toast(app(), c.title, c.body, std::nullopt));
  auto shown = toasts().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, c.want_title);
  EXPECT_EQ(shown[0].body, c.want_body);
}

INSTANTIATE_TEST_SUITE_P(
    Toasts, ToastCut,
    ::testing::Values(
        CutCase{"Short", "Hi", "there", "Hi", "there"},
        CutCase{"TitleOf130", repeat("t", 130), "", repeat("t", 120), ""},
        CutCase{"TitleOf120Stays", repeat("t", 120), "", repeat("t", 120), ""},
        CutCase{"BodyOf600TwoByteCharacters", "", repeat("\u00e9", 600), "", repeat("\u00e9", 500)},
        CutCase{"BodyOf501FourByteCharacters", "", repeat("\U0001F600", 501), "",
                repeat("\U0001F600", 500)},
        CutCase{"TitleOfThreeByteCharacters", repeat("\u20ac", 121), "x", repeat("\u20ac", 120),
                "x"},
        CutCase{"BrokenBytesBecomeReplacement", "a\xff", "b\xc3", "a\ufffd", "b\ufffd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToastTest, LogoIsTheAvatarElseTheIcon) {
  ASSERT_TRUE(show_toast(app(), "t", "b", std::nullopt));
  remote->ai_avatar.set(t.local_file("ai_avatar.png"));
  ASSERT_TRUE(show_toast(app(), "t", "b", std::nullopt));
  auto shown = toasts().shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].logo_path, t.local_file("icon.png"));
  EXPECT_EQ(mirval::testing::read_test_file(t.local_file("icon.png")).substr(0, 4), "\x89PNG");
  EXPECT_EQ(shown[1].logo_path, t.local_file("ai_avatar.png"));
}

TEST_F(ToastTest, NoLogoWithoutAvatarOrLocalFolder) {
  platform().headless_folders().local.reset();
  ASSERT_TRUE(show_toast(app(), "t", "b", std::nullopt));
  EXPECT_EQ(toasts().shown().at(0).logo_path, std::nullopt);
}

TEST_F(ToastTest, IconFileIsNotRewrittenWhileItExists) {
  mirval::testing::write_test_file(t.local_file("icon.png"), "mine");
  ASSERT_TRUE(show_toast(app(), "t", "b", std::nullopt));
  EXPECT_EQ(mirval::testing::read_test_file(t.local_file("icon.png")), "mine");
}

TEST_F(ToastTest, FailureGivesTheDesktopsReason) {
  platform().recorder.fail("toasts.show", "no notification server");
  auto shown = show_toast(app(), "t", "b", std::nullopt);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message, "no notification server");
}

// Clicks

struct ClickCase {
  const char* name;
  std::optional<std::string> url;
  std::vector<std::string> want;  // window calls after the click
};

class ToastClick : public ToastTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ToastClick, BringsTheMainWindowForwardAndFollowsAGoodLink) {
  const ClickCase& c = GetParam();
  open("main", false);
  ASSERT_TRUE(show_toast(app(), "t", "b", c.url));
  platform().recorder.clear();
  ASSERT_TRUE(toasts().click(0));
  // The click only hands on: nothing moves before the UI queue runs.
  EXPECT_TRUE(calls("windows.").empty());
  t.pump();
  EXPECT_EQ(calls("windows."), c.want);
}

const std::vector<std::string> FORWARD = {"windows.unminimize main", "windows.show main",
                                          "windows.on_top main", "windows.focus main",
                                          "windows.not_on_top main"};

std::vector<std::string> forward_then(std::string call) {
  auto calls = FORWARD;
  calls.push_back(std::move(call));
  return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Toasts, ToastClick,
    ::testing::Values(
        ClickCase{"NoLink", std::nullopt, FORWARD},
        ClickCase{"Link", std::string("https://app.mirval.example/chat/en/c/7"),
                  forward_then("windows.navigate main https://app.mirval.example/chat/en/c/7")},
        ClickCase{"LinkThatDoesNotParse", std::string("https://exa mple.com/"), FORWARD}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToastTest, ClickWithoutAMainWindowDoesNothing) {
  ASSERT_TRUE(show_toast(app(), "t", "b", std::string("https://app.mirval.example/")));
  ASSERT_TRUE(toasts().click(0));
  t.pump();
  EXPECT_TRUE(calls("windows.").empty());
}

// mir_notify

TEST(NotificationLink, Table) {
  struct Case {
    const char* url;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"/chat/en/c/1", "https://app.mirval.example/chat/en/c/1"},
      {"/", "https://app.mirval.example/"},
      {"/chat?x=1#y", "https://app.mirval.example/chat?x=1#y"},
      {"//evil.example/x", std::nullopt},
      {"/\\evil.example/x", std::nullopt},
      {"https://app.mirval.example/p", "https://app.mirval.example/p"},
      {"https://app.mirval.example:8443/p", "https://app.mirval.example:8443/p"},
      {"https://APP.mirval.example/p", "https://APP.mirval.example/p"},
      {"http://app.mirval.example/p", std::nullopt},
      {"https://mirval.example/p", std::nullopt},
      {"https://app.mirval.example.evil.example/p", std::nullopt},
      {"https://user@evil.example/app.mirval.example", std::nullopt},
      {"chat/en", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https://[::1]/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(notification_link(WEB, HOST, c.url), c.want);
  }
}

TEST(CleanChatAddresses, Table) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"Message from 5511999990000@c.us", "Message from WhatsApp"},
      {"(5511999990000@c.us), next", "(WhatsApp), next"},
      {"\"120363-1@g.us\": hi", "\"WhatsApp\": hi"},
      {"12:34@lid; 99@broadcast.", "WhatsApp; WhatsApp."},
      {"5511@s.whatsapp.net", "WhatsApp"},
      {"'5511@c.us'", "'WhatsApp'"},
      {"abc123@c.us", "abc123@c.us"},
      {"@c.us", "@c.us"},
      {"5511@c.us.evil", "5511@c.us.evil"},
      {"5511@C.US", "5511@C.US"},
      {"5511@c.usx", "5511@c.usx"},
      {"a@b 5511@c.us", "a@b WhatsApp"},
      {"two  spaces", "two  spaces"},
      {" lead and trail ", " lead and trail "},
      {"5511@c.us\t5511@c.us", "5511@c.us\t5511@c.us"},
      {"x(5511@c.us)y", "x(5511@c.us)y"},
      {"((", "(("},
      {"", ""},
      {"5511@c.us@c.us", "5511@c.us@c.us"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_chat_addresses(c.text), c.want);
  }
}

struct NotifyCase {
  const char* name;
  std::optional<std::string> token;  // the payload of the held token
  std::optional<std::string> id;
  std::optional<std::string> uid;
  bool shown;
};

class NotifyFilter : public ToastTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(NotifyFilter, ShowsOrDrops) {
  const NotifyCase& c = GetParam();
  if (c.token) remote->token.set(token_for(*c.token));
  auto got = show_remote_notification(app(), c.id, "Title", "Body", std::nullopt, c.uid);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, json(nullptr));
  EXPECT_EQ(toasts().shown().size(), c.shown ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Toasts, NotifyFilter,
    ::testing::Values(NotifyCase{"SameUser", R"({"sub":"u1"})", "n1", "u1", true},
                      NotifyCase{"OtherUser", R"({"sub":"u1"})", "n1", "u2", false},
                      NotifyCase{"EmptyUidPasses", R"({"sub":"u1"})", "n1", "", true},
                      NotifyCase{"NoUidPasses", R"({"sub":"u1"})", "n1", std::nullopt, true},
                      NotifyCase{"SignedOutPasses", std::nullopt, "n1", "u2", true},
                      NotifyCase{"TokenWithoutUserPasses", R"({"name":"x"})", "n1", "u2", true},
                      NotifyCase{"NumericUser", R"({"sub":42})", std::nullopt, "42", true},
                      NotifyCase{"NumericOtherUser", R"({"sub":42})", std::nullopt, "43", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToastTest, SameIdShowsOnceUntilTheSeenIdsAreForgotten) {
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(show_remote_notification(app(), "n1", "t", "b", std::nullopt, std::nullopt));
  ASSERT_TRUE(show_remote_notification(app(), "", "t", "b", std::nullopt, std::nullopt));
  ASSERT_TRUE(show_remote_notification(app(), "", "t", "b", std::nullopt, std::nullopt));
  ASSERT_TRUE(show_remote_notification(app(), std::nullopt, "t", "b", std::nullopt, std::nullopt));
  ASSERT_TRUE(show_remote_notification(app(), std::nullopt, "t", "b", std::nullopt, std::nullopt));
  EXPECT_EQ(toasts().shown().size(), 4u);
  app().state<AppState>()->seen_notification_ids.set({});
  ASSERT_TRUE(show_remote_notification(app(), "n1", "t", "b", std::nullopt, std::nullopt));
  EXPECT_EQ(toasts().shown().size(), 5u);
}

TEST_F(ToastTest, SessionResetForgetsIdsClearsToastsAndTheBadge) {
  open("main");
  ASSERT_TRUE(show_remote_notification(app(), "n1", "t", "b", std::nullopt, std::nullopt));
  set_unread_count(app(), 4);
  t.pump();
  ASSERT_TRUE(platform().headless_attention().badge("main"));
  remote::close_session_windows(app());
  t.pump();
  EXPECT_TRUE(toasts().shown().empty());
  EXPECT_FALSE(platform().headless_attention().badge("main"));
  ASSERT_TRUE(show_remote_notification(app(), "n1", "t", "b", std::nullopt, std::nullopt));
  EXPECT_EQ(toasts().shown().size(), 1u);
}

TEST_F(ToastTest, UserFilterComesBeforeTheIdIsRecorded) {
  remote->token.set(token_for(R"({"sub":"u1"})"));
  ASSERT_TRUE(show_remote_notification(app(), "n1", "t", "b", std::nullopt, "u2"));
  ASSERT_TRUE(show_remote_notification(app(), "n1", "t", "b", std::nullopt, "u1"));
  EXPECT_EQ(toasts().shown().size(), 1u);
}

TEST_F(ToastTest, FailedToastRejectsAndStillCountsItsId) {
  platform().recorder.fail("toasts.show", "blocked");
  auto got = show_remote_notification(app(), "n1", "t", "b", std::nullopt, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "blocked");
  platform().recorder.unfail("toasts.show");
  ASSERT_TRUE(show_remote_notification(app(), "n1", "t", "b", std::nullopt, std::nullopt));
  EXPECT_TRUE(toasts().shown().empty());
}

TEST_F(ToastTest, NotificationIsCleanedAndLinked) {
  open("main");
  ASSERT_TRUE(show_remote_notification(app(), std::nullopt, "New from 5511@c.us",
                                       "(5511@c.us):  hello", std::string("/chat/en/c/9"),
                                       std::nullopt));
  auto shown = toasts().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "New from WhatsApp");
  EXPECT_EQ(shown[0].body, "(WhatsApp):  hello");
  ASSERT_TRUE(toasts().click(0));
  t.pump();
  EXPECT_EQ(
      calls("windows.navigate"),
      (std::vector<std::string>{"windows.navigate main https://app.mirval.example/chat/en/c/9"}));
}

TEST_F(ToastTest, NotificationWithAForeignLinkStillComesForward) {
  open("main", false);
  ASSERT_TRUE(show_remote_notification(app(), std::nullopt, "t", "b",
                                       std::string("http://app.mirval.example/x"), std::nullopt));
  ASSERT_TRUE(toasts().click(0));
  t.pump();
  EXPECT_TRUE(calls("windows.navigate").empty());
  EXPECT_TRUE(windows().is_visible("main"));
}

// Unread count

struct BadgeCase {
  const char* name;
  std::int64_t n;
  const char* lang;
  const char* tooltip;
  std::optional<std::uint64_t> image;  // none: no badge
  const char* launcher;                // the count the launcher is given
};

class UnreadBadge : public ToastTest, public ::testing::WithParamInterface<BadgeCase> {};

TEST_P(UnreadBadge, SetsTooltipAndBadge) {
  const BadgeCase& c = GetParam();
  open("main");
  ASSERT_TRUE(platform().tray->create(platform::TraySpec{"tray", "", "MIRVAL", {}}));
  set_language(c.lang);
  ASSERT_TRUE(platform().attention->set_badge("main", badge_image(5)));
  set_unread_count(app(), c.n);
  EXPECT_EQ(platform().headless_tray().spec()->tooltip, c.tooltip);
  // The badge follows from the UI queue, after the command.
  EXPECT_EQ(platform().headless_attention().badge("main"), std::string(badge_image(5)));
  t.pump();
  auto badge = platform().headless_attention().badge("main");
  if (c.image)
    EXPECT_EQ(badge, std::string(badge_image(*c.image)));
  else
    EXPECT_FALSE(badge);
  EXPECT_EQ(calls("attention.launcher_count"),
            std::vector<std::string>{std::string("attention.launcher_count ") + c.launcher});
}

INSTANTIATE_TEST_SUITE_P(
    Toasts, UnreadBadge,
    ::testing::Values(BadgeCase{"Zero", 0, "en", "MIRVAL", std::nullopt, "0"},
                      BadgeCase{"Negative", -3, "en", "MIRVAL", std::nullopt, "0"},
                      BadgeCase{"One", 1, "en", "MIRVAL \u2014 1 new", 1, "1"},
                      BadgeCase{"Nine", 9, "es", "MIRVAL \u2014 9 nuevas", 9, "9"},
                      BadgeCase{"Ten", 10, "pt", "MIRVAL \u2014 10 novas", 10, "10"},
                      BadgeCase{"Thousand", 1000, "br", "MIRVAL \u2014 1000 novas", 10, "1000"},
                      BadgeCase{"Largest", INT64_MAX, "en", "MIRVAL \u2014 9223372036854775807 new",
                                10, "9223372036854775807"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToastTest, BadgeWithoutATrayIconStillFollows) {
  open("main");
  set_unread_count(app(), 3);
  t.pump();
  EXPECT_EQ(platform().headless_attention().badge("main"), std::string(badge_image(3)));
}

// The page sends its unread count every few seconds: a tooltip or badge the desktop keeps
// refusing is in the log when the refusals start, not at every count.
TEST_F(ToastTest, ARefusedTooltipOrBadgeIsLoggedWhenTheRefusalsStart) {
  struct Case {
    const char* name;
    const char* operation;
    const char* why;
  };
  const Case cases[] = {{"Tooltip", "tray.set_tooltip", "the tray tooltip was not set"},
                        {"Badge", "attention.set_badge", "the unread badge was not set"}};
  open("main");
  ASSERT_TRUE(platform().tray->create(platform::TraySpec{"tray", "", "MIRVAL", {}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    platform().recorder.fail(c.operation, "refused");
    for (std::int64_t n = 1; n <= 3; ++n) set_unread_count(app(), n);
    t.pump();
    platform().recorder.unfail(c.operation);
    set_unread_count(app(), 4);
    t.pump();
    platform().recorder.fail(c.operation, "refused again");
    for (std::int64_t n = 5; n <= 6; ++n) set_unread_count(app(), n);
    t.pump();
    platform().recorder.unfail(c.operation);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        std::string("MIRVAL: ") + c.why + ": refused\nMIRVAL: " + c.why + ": refused again\n");
  }
}

TEST_F(ToastTest, BadgeWithoutAMainWindowIsLeftAlone) {
  set_unread_count(app(), 3);
  t.pump();
  EXPECT_TRUE(calls("attention.").empty());
}

TEST(BadgeImages, TenDrawingsOfThirtyTwoPixels) {
  std::set<std::string_view> distinct;
  for (std::uint64_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const std::string_view png = badge_image(n);
    distinct.insert(png);
    auto image = config::decode_png(reinterpret_cast<const unsigned char*>(png.data()), png.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 32);
    ASSERT_EQ(image->height, 32);
    auto pixel = [&](int x, int y) {
      const auto* p = &image->rgba[(y * 32 + x) * 4];
      return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Transparent corners, the red disc just inside its rim, white in the count.
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(31, 31)[3], 0);
    EXPECT_EQ(pixel(16, 3), (std::array<int, 4>{0xFA, 0x3E, 0x3E, 255}));
    int white = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        auto p = pixel(x, y);
        if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) ++white;
      }
    }
    EXPECT_GT(white, 10);
  }
  EXPECT_EQ(distinct.size(), 10u);
  EXPECT_EQ(badge_image(11), badge_image(10));
  EXPECT_EQ(badge_image(UINT64_MAX), badge_image(10));
}

// The program shows the pictures kept in the repository, each for its own count.
TEST(BadgeImages, RepositoryPictureForEachCount) {
  const std::string dir = std::string(MIRVAL_SOURCE_DIR) + "/icons/badges/";
  for (std::uint64_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const std::string file = dir + "badge_" + (n > 9 ? "9_plus" : std::to_string(n)) + ".png";
    EXPECT_TRUE(badge_image(n) == mirval::testing::read_test_file(file)) << "differs from " << file;
  }
}

// Attention

struct AttentionCase {
  const char* name;
  bool main;
  bool focused;
  bool unanswerable;
  bool want;
};

class Attention : public ToastTest, public ::testing::WithParamInterface<AttentionCase> {};

TEST_P(Attention, AsksOnlyWhenTheMainWindowIsNotActive) {
  const AttentionCase& c = GetParam();
  if (c.main) {
    open("main");
    windows().emit("main", c.focused ? platform::WindowEventKind::Focused
                                     : platform::WindowEventKind::Unfocused);
  }
  if (c.unanswerable) platform().recorder.fail("attention.is_active", "unknown");
  request_main_window_attention(app());
  EXPECT_EQ(calls("attention.request"), c.want ? std::vector<std::string>{"attention.request main"}
                                               : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Toasts, Attention,
    ::testing::Values(AttentionCase{"Focused", true, true, false, false},
                      AttentionCase{"NotFocused", true, false, false, true},
                      AttentionCase{"UnanswerableCountsAsNotActive", true, true, true, true},
                      AttentionCase{"NoMainWindow", false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Notification setting

struct StateCase {
  const char* name;
  ToastSetting setting;
  const char* lang;
  const char* want;
};

class NotifState : public ToastTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(NotifState, ReportsTheSetting) {
  const StateCase& c = GetParam();
  toasts().set_setting(c.setting);
  set_language(c.lang);
  auto got = notif_state(app());
  ASSERT_TRUE(got);
  EXPECT_EQ(dump_json(*got), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Toasts, NotifState,
    ::testing::Values(StateCase{"Enabled", ToastSetting::Enabled, "en",
                                R"({"enabled":true,"lang":"en","reason":"enabled"})"},
                      StateCase{"App", ToastSetting::DisabledForApplication, "br",
                                R"({"enabled":false,"lang":"br","reason":"app"})"},
                      StateCase{"User", ToastSetting::DisabledForUser, "pt",
                                R"({"enabled":false,"lang":"pt","reason":"user"})"},
                      StateCase{"Policy", ToastSetting::DisabledByPolicy, "es",
                                R"({"enabled":false,"lang":"es","reason":"policy"})"},
                      StateCase{"Manifest", ToastSetting::DisabledByManifest, "en",
                                R"({"enabled":false,"lang":"en","reason":"manifest"})"},
                      StateCase{"Unknown", ToastSetting::Unknown, "en",
                                R"({"enabled":true,"lang":"en","reason":"unknown"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToastTest, OpenSettingsIgnoresAFailure) {
  platform().recorder.fail("toasts.open_settings", "no settings app");
  auto got = notif_open_settings(app());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, json(nullptr));
  EXPECT_EQ(calls("toasts."), (std::vector<std::string>{"toasts.open_settings"}));
}

TEST_F(ToastTest, ClearingTheHistoryRemovesTheShownToasts) {
  ASSERT_TRUE(show_toast(app(), "t", "b", std::nullopt));
  clear_toasts(app());
  EXPECT_TRUE(toasts().shown().empty());
  platform().recorder.fail("toasts.clear_history", "gone");
  clear_toasts(app());
}

}  // namespace
}  // namespace mirval::native
