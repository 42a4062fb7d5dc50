/*
 * Tests the permission handler that decides web-view permission requests by page origin and
 * permission kind, and the texts its prompts show. Each case builds a ShellApp, installs the
 * handler, sets the stored location answer and the headless dialog's yes/no reply, then sends a
 * request through the headless permissions. It checks the decision and how many dialogs.ask_yes_no
 * calls were recorded. In the cases, microphone is granted unasked on the service's pages;
 * location is asked once and kept in the settings; other kinds are asked once per window and page
 * load and not stored; pages outside the service are denied without a question. The language tests
 * check prompt titles and texts per UI language, with English where no translation exists.
 */
#include "shell/permission_requests.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "support/shell_app.h"

namespace mirval {
namespace {

using platform::PermissionDecision;
using platform::PermissionKind;

// The web app's origin: https, default port, the app subdomain; the cases treat pages under it as
// the service's own.
constexpr const char* WEB_APP = "https://app.mirval.example/chat";
// A page served from the program's own local scheme; the cases expect it to be treated like the
// web app.
constexpr const char* LOCAL = "mirval-local://app.mirval-local.invalid/index.html";

// One table row: the page the request comes from, the stored location answer, the expected
// decision and whether a yes/no dialog must appear.
struct KindCase {
  const char* name;
  PermissionKind kind;
  const char* page;
  // nullopt means no location answer has been saved yet, so a location request on a service page
  // asks; true or false is a stored answer.
  std::optional<bool> stored_geo;
  PermissionDecision want;
  bool asks;
};

// Each row runs in its own ShellApp, so dialog calls and settings never carry over from one row to
// the next.
class DecidePermission : public ::testing::TestWithParam<KindCase> {};

TEST_P(DecidePermission, Decides) {
  const auto& c = GetParam();
  testing::ShellApp t;
  install_permission_handler(t.app());
  // The stored answer is written under the settings lock before the request, where the handler
  // reads it.
  t.app().state<AppState>()->settings.with_lock([&](Settings& s) { s.geo = c.stored_geo; });
  // The dialog would answer yes, so every Deny in the table comes from the origin or the stored
  // answer, never from the person.
  t.platform().headless_dialogs().answer_yes_no(true);
  platform::PermissionRequest request{"main", c.page, {c.kind}};
  EXPECT_EQ(t.platform().headless_permissions().request(request), c.want);
  // asks true requires exactly one recorded dialog and false requires none, which tells an unasked
  // Allow from an asked one.
  EXPECT_EQ(t.calls("dialogs.ask_yes_no").size(), c.asks ? 1u : 0u);
}

using enum PermissionKind;
// Each row is named by its first field, so a failing case shows up by name.
INSTANTIATE_TEST_SUITE_P(
    Table, DecidePermission,
    ::testing::Values(
        KindCase{
            "MicrophoneOnTheWebApp", Microphone, WEB_APP, {}, PermissionDecision::Allow, false},
        KindCase{"MicrophoneOnALocalPage", Microphone, LOCAL, {}, PermissionDecision::Allow, false},
        KindCase{"MicrophoneOnAServiceSubdomain",
                 Microphone,
                 "https://help.mirval.example/",
                 {},
                 PermissionDecision::Allow,
                 false},
        // The subdomains follow the command grants' rule: the default port only (the web-app
        // origin here has none), never any port.
        KindCase{"MicrophoneOnAServiceSubdomainOnAnotherPort",
                 Microphone,
                 "https://help.mirval.example:8443/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"LocationOnAServiceSubdomainOnAnotherPort", Geolocation,
                 "https://help.mirval.example:8443/", true, PermissionDecision::Deny, false},
        KindCase{"MicrophoneOnTheBareDomain",
                 Microphone,
                 "https://mirval.example/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"MicrophoneOverPlainHttp",
                 Microphone,
                 "http://app.mirval.example/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"MicrophoneOnAnotherPort",
                 Microphone,
                 "https://app.mirval.example:8443/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"MicrophoneOnASpoofedHost",
                 Microphone,
                 "https://app.mirval.example.evil.com/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"MicrophoneOnAPrefixedHost",
                 Microphone,
                 "https://evilmirval.example/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"MicrophoneOnASignInProvider",
                 Microphone,
                 "https://accounts.google.example/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"LocationAskedFirst", Geolocation, WEB_APP, {}, PermissionDecision::Allow, true},
        KindCase{"LocationStoredYes", Geolocation, WEB_APP, true, PermissionDecision::Allow, false},
        KindCase{"LocationStoredNo", Geolocation, LOCAL, false, PermissionDecision::Deny, false},
        KindCase{"LocationElsewhereIsDenied",
                 Geolocation,
                 "https://maps.example/",
                 {},
                 PermissionDecision::Deny,
                 false},
        KindCase{"LocationElsewhereIgnoresTheAnswer", Geolocation, "https://maps.example/", true,
                 PermissionDecision::Deny, false},
        // What the engine would refuse unasked, the person is asked for on the service's pages.
        KindCase{"Camera", Camera, WEB_APP, {}, PermissionDecision::Allow, true},
        KindCase{"Notifications", Notifications, WEB_APP, {}, PermissionDecision::Allow, true},
        KindCase{"ClipboardRead", ClipboardRead, LOCAL, {}, PermissionDecision::Allow, true},
        KindCase{"Midi", Midi, WEB_APP, {}, PermissionDecision::Allow, true},
        KindCase{"Other", Other, WEB_APP, {}, PermissionDecision::Allow, true},
        KindCase{"CameraElsewhereIsDenied",
                 Camera,
                 "https://video.example/",
                 {},
                 PermissionDecision::Deny,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Several kinds are allowed only if each one is. With the dialog answering no, the Camera refusal
// denies Microphone plus Camera, and a stored geo=false denies Microphone plus Geolocation. An
// empty kind list gives Default rather than Allow or Deny.
TEST(DecidePermission, SeveralKindsNeedEachAllowed) {
  testing::ShellApp t;
  install_permission_handler(t.app());
  auto& permissions = t.platform().headless_permissions();
  t.platform().headless_dialogs().answer_yes_no(false);
  EXPECT_EQ(permissions.request({"main", WEB_APP, {Microphone, Camera}}), PermissionDecision::Deny);
  t.app().state<AppState>()->settings.with_lock([](Settings& s) { s.geo = false; });
  EXPECT_EQ(permissions.request({"main", WEB_APP, {Microphone, Geolocation}}),
            PermissionDecision::Deny);
  EXPECT_EQ(permissions.request({"main", WEB_APP, {}}), PermissionDecision::Default);
}

// An answer to the question holds for the page loaded in that window, not for the next one and
// not for another window.
TEST(PermissionPrompt, AnswerHoldsForThisPageLoadOnly) {
  testing::ShellApp t;
  install_permission_handler(t.app());
  auto& permissions = t.platform().headless_permissions();
  auto& dialogs = t.platform().headless_dialogs();
  dialogs.answer_yes_no(false);
  // The first Camera request asks and gets no; the repeat is denied from that remembered answer,
  // so the dialog count stays at 1.
  EXPECT_EQ(permissions.request({"main", WEB_APP, {Camera}}), PermissionDecision::Deny);
  EXPECT_EQ(permissions.request({"main", WEB_APP, {Camera}}), PermissionDecision::Deny);
  EXPECT_EQ(t.calls("dialogs.ask_yes_no").size(), 1u);
  // Another kind on the same page is its own question.
  dialogs.answer_yes_no(true);
  // A Notifications request on the same page is not covered by the Camera answer and shows a
  // second dialog.
  EXPECT_EQ(permissions.request({"main", WEB_APP, {Notifications}}), PermissionDecision::Allow);
  EXPECT_EQ(t.calls("dialogs.ask_yes_no").size(), 2u);
  // Another window, or the next page in this one, asks again.
  dialogs.answer_yes_no(true);
  dialogs.answer_yes_no(true);
  // win-2 is asked even though main already answered, and a different page URL in main asks again,
  // so an answer holds for one window and one page load only.
  EXPECT_EQ(permissions.request({"win-2", WEB_APP, {Camera}}), PermissionDecision::Allow);
  EXPECT_EQ(t.calls("dialogs.ask_yes_no").size(), 3u);
  EXPECT_EQ(permissions.request({"main", std::string(WEB_APP) + "/7", {Camera}}),
            PermissionDecision::Allow);
  EXPECT_EQ(t.calls("dialogs.ask_yes_no").size(), 4u);
  // Nothing of it is kept in the settings.
  EXPECT_EQ(t.app().state<AppState>()->settings.get(), Settings{});
}

// Kinds with their own sentence (camera, notifications, clipboard) are named in the text; Midi
// gets the generic sentence; "de" has no translation and gets the English texts.
TEST(PermissionPrompt, TextsByKindAndLanguage) {
  struct Case {
    PermissionKind kind;
    const char* language;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {Camera, "en", "MIRVAL \u2014 Permission", "MIRVAL wants to use your camera. Allow?"},
      {Camera, "pt", "MIRVAL \u2014 Permiss\u00e3o",
       "A MIRVAL quer usar a sua c\u00e2mera. Permitir?"},
      {Camera, "es", "MIRVAL \u2014 Permiso", "MIRVAL quiere usar tu c\u00e1mara. \u00bfPermitir?"},
      {Notifications, "en", "MIRVAL \u2014 Permission", "MIRVAL wants to show notifications. Allow?"},
      {Notifications, "pt", "MIRVAL \u2014 Permiss\u00e3o",
       "A MIRVAL quer mostrar notifica\u00e7\u00f5es. Permitir?"},
      {Notifications, "es", "MIRVAL \u2014 Permiso",
       "MIRVAL quiere mostrar notificaciones. \u00bfPermitir?"},
      {ClipboardRead, "de", "MIRVAL \u2014 Permission",
       "MIRVAL wants to read your clipboard. Allow?"},
      {ClipboardRead, "pt", "MIRVAL \u2014 Permiss\u00e3o",
       "A MIRVAL quer ler a sua \u00e1rea de transfer\u00eancia. Permitir?"},
      {ClipboardRead, "es", "MIRVAL \u2014 Permiso",
       "MIRVAL quiere leer tu portapapeles. \u00bfPermitir?"},
      {Midi, "en", "MIRVAL \u2014 Permission", "This MIRVAL page asks for a permission. Allow?"},
      {Midi, "pt", "MIRVAL \u2014 Permiss\u00e3o",
       "Esta p\u00e1gina da MIRVAL pede uma permiss\u00e3o. Permitir?"},
      {Midi, "es", "MIRVAL \u2014 Permiso",
       "Esta p\u00e1gina de MIRVAL pide un permiso. \u00bfPermitir?"},
  };
  for (const auto& c : cases) {
    // Traced by the expected text, so a failing row can be found among the twelve.
    SCOPED_TRACE(c.text);
    auto prompt = permission_prompt(c.kind, c.language);
    EXPECT_EQ(prompt.title, c.title);
    EXPECT_EQ(prompt.text, c.text);
  }
}

// The locale "pt-BR" gives the Portuguese location prompt. The first request asks and gets no,
// which is saved in memory and in settings.json, so the second request is denied without a dialog.
TEST(LocationPrompt, AsksOnceInTheUiLanguageAndKeepsTheAnswer) {
  testing::ShellApp t;
  install_permission_handler(t.app());
  t.platform().headless_locale().languages = std::vector<std::string>{"pt-BR"};
  auto& permissions = t.platform().headless_permissions();
  t.platform().headless_dialogs().answer_yes_no(false);

  EXPECT_EQ(permissions.request({"main", WEB_APP, {Geolocation}}), PermissionDecision::Deny);
  EXPECT_EQ(permissions.request({"main", WEB_APP, {Geolocation}}), PermissionDecision::Deny);
  auto asked = t.calls("dialogs.ask_yes_no");
  ASSERT_EQ(asked.size(), 1u);
  // No main window: the box has no owner.
  EXPECT_EQ(asked[0],
            "dialogs.ask_yes_no  MIRVAL \u2014 Localiza\u00e7\u00e3o A MIRVAL quer usar a sua "
            "localiza\u00e7\u00e3o para melhorar as respostas. Permitir?");
  EXPECT_EQ(t.app().state<AppState>()->settings.get().geo, std::optional<bool>(false));
  // The answer reached the disk as well: settings.json in the roaming folder parses and holds
  // geo=false.
  auto saved = parse_settings(testing::read_test_file(t.roaming_file("settings.json")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->geo, std::optional<bool>(false));

  // A new run without the file asks again.
  testing::ShellApp next;
  // This second ShellApp starts without that settings file, so geo is unset and the question comes
  // again; the yes decides it.
  install_permission_handler(next.app());
  next.platform().headless_dialogs().answer_yes_no(true);
  EXPECT_EQ(next.platform().headless_permissions().request({"main", WEB_APP, {Geolocation}}),
            PermissionDecision::Allow);
  EXPECT_EQ(next.calls("dialogs.ask_yes_no").size(), 1u);
}

TEST(LocationPrompt, AnUnsavedAnswerStillDecidesTheRequest) {
  testing::ShellApp t;
  install_permission_handler(t.app());
  // The roaming folder is a file, so settings.json cannot be written.
  testing::write_test_file(t.roaming_dir(), "x");
  t.platform().headless_dialogs().answer_yes_no(true);
  // Saving fails, yet the yes still allows this request and stays in memory for later ones.
  EXPECT_EQ(t.platform().headless_permissions().request({"main", LOCAL, {Geolocation}}),
            PermissionDecision::Allow);
  EXPECT_EQ(t.app().state<AppState>()->settings.get().geo, std::optional<bool>(true));
}

// One language's expected location-prompt title and text.
struct PromptCase {
  const char* language;
  const char* title;
  const char* text;
};

// "de" has no location translation and falls back to the English title and text.
TEST(LocationPrompt, TextsByLanguage) {
  const PromptCase cases[] = {
      {"en", "MIRVAL \u2014 Location",
       "MIRVAL wants to use your location to improve answers. Allow?"},
      {"pt", "MIRVAL \u2014 Localiza\u00e7\u00e3o",
       "A MIRVAL quer usar a sua localiza\u00e7\u00e3o para melhorar as respostas. Permitir?"},
      {"es", "MIRVAL \u2014 Ubicaci\u00f3n",
       "MIRVAL quiere usar tu ubicaci\u00f3n para mejorar las respuestas. \u00bfPermitir?"},
      {"de", "MIRVAL \u2014 Location",
       "MIRVAL wants to use your location to improve answers. Allow?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Called with bare language codes here; the handler's own call with "pt-BR" produced the
    // Portuguese text in AsksOnceInTheUiLanguageAndKeepsTheAnswer.
    auto prompt = location_prompt(c.language);
    EXPECT_EQ(prompt.title, c.title);
    EXPECT_EQ(prompt.text, c.text);
  }
}

// "es-MX" gives the Spanish texts, and once a window labelled "main" exists, its label is recorded
// as the dialog's owner.
TEST(LocationPrompt, SpanishLocaleAndOwnerWindow) {
  testing::ShellApp t;
  install_permission_handler(t.app());
  t.platform().headless_locale().languages = std::vector<std::string>{"es-MX"};
  platform::WindowSpec main;
  main.label = "main";
  // Building the main window before the request is what gives the dialog an owner.
  ASSERT_TRUE(t.platform().windows->build(main));
  (void)t.platform().headless_permissions().request({"main", WEB_APP, {Geolocation}});
  auto asked = t.calls("dialogs.ask_yes_no");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].starts_with("dialogs.ask_yes_no main MIRVAL \u2014 Ubicaci\u00f3n "));
}

}  // namespace
}  // namespace mirval
