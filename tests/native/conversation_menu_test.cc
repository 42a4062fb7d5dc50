/*
 * Exercises the conversation context menu in two layers. Pure helpers come first: id checks,
 * building the menu model from the pinned and shared flags and a file list, filtering the files
 * reply, turning CSS coordinates into popup pixels, parsing file item positions, checking share
 * URLs and phrasing the delete question. ConversationMenuTest then wires an App to a local test
 * service with session token tok-1 and hands menu clicks to on_menu_event. show_conversation_menu
 * fetches the files list on the calling thread and leaves the popup to the UI queue, so tests pump
 * afterwards; each click acts on the context stored in NativeState, and item ids carry the menu's
 * number so that choices in an older menu are ignored.
 */
#include "native/conversation_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "common/file_io.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "native/app_menu.h"
#include "native/native_fixture.h"
#include "remote/api_client.h"
#include "remote/http_client.h"
#include "remote/remote_state.h"
#include "shell/command_router.h"
#include "support/service_env.h"
#include "support/test_app.h"
#include "test_service/conversation_routes.h"
#include "test_service/test_service.h"

namespace mirval::native {
namespace {

using platform::MenuEntry;
using platform::MenuEntryKind;
using test_service::RecordedRequest;
using test_service::Reply;
using test_service::TestService;
using testing::pump_until;

// Files are kept only when their URL is on the host that read_file_links is given, so the same
// host must be used here and in that call.
std::string file_url(std::string_view host, int n) {
  return "https://" + std::string(host) + "/api/files/conv/" + std::to_string(n) + "/doc.pdf";
}

// Items with kind "game" are passed over by read_file_links; only the default kind counts.
json file_item(std::string_view host, int n, std::string_view kind = "file") {
  return json{
      {"kind", kind}, {"name", "doc-" + std::to_string(n) + ".pdf"}, {"url", file_url(host, n)}};
}

// Labels in order, "-" for a separator, "<label>>" before a submenu's own lines (indented).
std::vector<std::string> describe(const platform::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu.entries) {
    if (e.kind == MenuEntryKind::Separator) {
      out.push_back("-");
    } else if (e.kind == MenuEntryKind::Submenu) {
      out.push_back(e.label + ">");
      // Disabled children gain " off". The submenu's own entry yields one line and its children
      // follow it, so indices into this list run ahead of menu.entries once a submenu has been
      // passed.
      for (const auto& c : e.children)
        out.push_back("  " + c.label + " [" + c.id + "]" + (c.enabled ? "" : " off"));
    } else {
      // Plain items show their id in brackets, followed by any accelerator.
      out.push_back(e.label + " [" + e.id + "]" +
                    (e.accelerator.empty() ? "" : " " + e.accelerator));
    }
  }
  return out;
}

// Pure parts

TEST(ConversationId, Rule) {
  // Valid ids are 1 to 64 characters drawn from ASCII letters, digits, '_' and '-'. The
  // three-argument string keeps its embedded NUL, so the check must look at the full length and
  // not stop at the first zero byte.
  const std::pair<std::string, bool> cases[] = {
      {"abc_DEF-123", true},
      {std::string(64, 'a'), true},
      {"Z", true},
      {"", false},
      {std::string(65, 'a'), false},
      {"a b", false},
      {"a/b", false},
      {"a.b", false},
      {"..", false},
      {"caf\u00e9", false},
      {"a%2F", false},
      {std::string("a\0b", 3), false},
      {"a\n", false},
  };
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(is_valid_conversation_id(id), want);
  }
}

struct CompositionCase {
  const char* name;
  bool pinned;
  bool shared;
  std::vector<std::string> want;
};

class ConversationMenuComposition : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(ConversationMenuComposition, FollowsTheFlags) {
  const CompositionCase& c = GetParam();
  // Menu number 4 makes every id start with cm.4., and an empty file list leaves the Files submenu
  // with a single disabled No files item.
  EXPECT_EQ(describe(conversation_menu_model(ui_strings_for("en"), 4, c.pinned, c.shared, {})),
            c.want);
}

// The flags change only the first two entries, Share or Stop sharing and then Pin or Unpin; the
// rest is fixed. Ten entries give eleven lines here because the Files submenu adds its child.
std::vector<std::string> composed(const char* first, const char* second) {
  return {first,
          second,
          "Rename [cm.4.rename]",
          "Move to project [cm.4.project]",
          "-",
          "Files>",
          "  No files [cm.4.none] off",
          "Find in chat [cm.4.find] CmdOrCtrl+F",
          "-",
          "Archive [cm.4.archive]",
          "Delete [cm.4.delete]"};
}

INSTANTIATE_TEST_SUITE_P(
    ConversationMenu, ConversationMenuComposition,
    ::testing::Values(
        CompositionCase{"PinnedNotShared", true, false,
                        composed("Share [cm.4.share]", "Unpin [cm.4.unpin]")},
        CompositionCase{"SharedNotPinned", false, true,
                        composed("Stop sharing [cm.4.unshare]", "Pin [cm.4.pin]")},
        CompositionCase{"Neither", false, false, composed("Share [cm.4.share]", "Pin [cm.4.pin]")},
        CompositionCase{"Both", true, true,
                        composed("Stop sharing [cm.4.unshare]", "Unpin [cm.4.unpin]")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversationMenuModel, FileItemsByPositionWithTheirNames) {
  // The second name holds quotes, to show that labels are kept verbatim.
  std::vector<FileLink> links = {{"a.pdf", "u0"}, {"b \"x\".txt", "u1"}};
  auto menu = conversation_menu_model(ui_strings_for("pt"), 9, false, false, links);
  // Index 5 is the Files submenu: Share, Pin, Rename, Move, a separator, then Files.
  const auto& files = menu.entries[5];
  EXPECT_EQ(files.label, "Ficheiros");
  ASSERT_EQ(files.children.size(), 2u);
  EXPECT_EQ(files.children[0].id, "cm.9.file.0");
  EXPECT_EQ(files.children[0].label, "a.pdf");
  EXPECT_EQ(files.children[1].id, "cm.9.file.1");
  EXPECT_EQ(files.children[1].label, "b \"x\".txt");
  // File items are enabled and never get a shortcut. Their ids number them by position, so a click
  // can be mapped back to the stored list.
  for (const auto& e : files.children) EXPECT_TRUE(e.enabled && e.accelerator.empty());
}

struct FilesCase {
  const char* name;
  std::optional<json> reply;
  std::vector<std::string> want;  // names
};

// Names for the half-open range [from, to).
std::vector<std::string> names(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n < to; ++n) out.push_back("doc-" + std::to_string(n) + ".pdf");
  return out;
}

// count qualifying items on app.mirval.example, numbered from 0.
json many(int count) {
  json items = json::array();
  for (int n = 0; n < count; ++n) items.push_back(file_item("app.mirval.example", n));
  return json{{"files", items}};
}

class ConversationFiles : public ::testing::TestWithParam<FilesCase> {};

// The cap of thirty applies to items that pass the filters. A reply that is anything other than an
// object with a "files" array gives an empty list.
TEST_P(ConversationFiles, KeepsTheFirstThirtyThatQualify) {
  const FilesCase& c = GetParam();
  std::vector<std::string> got;
  for (const auto& link : read_file_links("app.mirval.example", c.reply)) got.push_back(link.name);
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    ConversationMenu, ConversationFiles,
    ::testing::Values(
        FilesCase{"ThirtyFive", many(35), names(0, 30)},
        FilesCase{"Thirty", many(30), names(0, 30)}, FilesCase{"Three", many(3), names(0, 3)},
        FilesCase{"OnlyGames",
                  json{{"files",
                        {file_item("app.mirval.example", 1, "game"),
                         file_item("app.mirval.example", 2, "game")}}},
                  {}},
        FilesCase{"SkippedItemsDoNotCount",
                  [] {
                    // Three items that fail (another host, no url, not an object) are put in front
                    // of thirty good ones. If skipped items counted toward the cap, doc-27 to
                    // doc-29 would drop out.
                    json r = many(30);
                    r["files"].insert(r["files"].begin(), file_item("evil.example", 99));
                    r["files"].insert(r["files"].begin(), json{{"name", "no url"}});
                    r["files"].insert(r["files"].begin(), json("text"));
                    return r;
                  }(),
                  names(0, 30)},
        FilesCase{"NoReply", std::nullopt, {}}, FilesCase{"NullReply", json(nullptr), {}},
        FilesCase{"NoFilesMember", json{{"items", many(2)["files"]}}, {}},
        FilesCase{
            "FilesNotAnArray", json{{"files", {{"0", file_item("app.mirval.example", 0)}}}}, {}},
        FilesCase{"ReplyAnArray", many(2)["files"], {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PopupCoordinate, ScalesRoundsAndClamps) {
  struct Case {
    double css, scale, zoom;
    std::int32_t want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {100, 1.5, 1.25, 188},
      {41, 1.5, 1.25, 77},
      {10, 1, 1, 10},
      {0.5, 1, 1, 1},
      {-0.5, 1, 1, -1},
      {2.4999, 1, 1, 2},
      {-187.5, 1, 1, -188},
      {1e12, 1, 1, std::numeric_limits<std::int32_t>::max()},
      {-1e12, 1, 1, std::numeric_limits<std::int32_t>::min()},
      {inf, 1, 1, std::numeric_limits<std::int32_t>::max()},
      {-inf, 1, 1, std::numeric_limits<std::int32_t>::min()},
      {std::nan(""), 1, 1, 0},
      {inf, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    EXPECT_EQ(popup_coordinate(c.css, c.scale, c.zoom), c.want);
  }
}

// Accepted: ASCII decimal digits with at most one leading '+', with leading zeros allowed, up to
// UINT64_MAX. One past that, any '-', spaces, a hex prefix, an empty string and a non-ASCII digit
// all give nothing.
TEST(FilePosition, Table) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"2", 2},
      {"+2", 2},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"2x", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"0x1", std::nullopt},
      {"\u0662", std::nullopt},
  };
  for (const auto& [rest, want] : cases) {
    SCOPED_TRACE(rest);
    EXPECT_EQ(parse_file_position(rest), want);
  }
}

// The value must be a JSON string that begins with the origin followed by /share/, compared
// case-sensitively. A host that only begins with the origin's host, a bare path, an empty string
// and non-string values are all refused.
TEST(ShareUrl, MustBeAShareAddressOfTheWebApp) {
  const std::string origin = "https://app.mirval.example";
  EXPECT_TRUE(is_share_url(origin, json("https://app.mirval.example/share/abc")));
  EXPECT_TRUE(is_share_url(origin, json("https://app.mirval.example/share/")));
  EXPECT_FALSE(is_share_url(origin, json("/share/abc")));
  EXPECT_FALSE(is_share_url(origin, json("https://evil.example/share/abc")));
  EXPECT_FALSE(is_share_url(origin, json("https://app.mirval.example.evil.example/share/a")));
  EXPECT_FALSE(is_share_url(origin, json("https://APP.mirval.example/share/abc")));
  EXPECT_FALSE(is_share_url(origin, json("https://app.mirval.example/Share/abc")));
  EXPECT_FALSE(is_share_url(origin, json("")));
  EXPECT_FALSE(is_share_url(origin, json(5)));
  EXPECT_FALSE(is_share_url(origin, json(nullptr)));
}

TEST(DeleteConfirmation, ByLanguage) {
  struct Case {
    const char* lang;
    const char* text;
    const char* ok;
    const char* cancel;
  };
  const Case cases[] = {
      {"en", "Delete this conversation? This can't be undone.", "Delete", "Cancel"},
      {"es", "\u00bfEliminar esta conversaci\u00f3n? No se puede deshacer.", "Eliminar",
       "Cancelar"},
      {"br", "Excluir esta conversa? N\u00e3o \u00e9 poss\u00edvel desfazer.", "Excluir",
       "Cancelar"},
      {"pt", "Apagar esta conversa? N\u00e3o \u00e9 poss\u00edvel desfazer.", "Apagar", "Cancelar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    // The dialog carries the given window label as its parent, and the title is the same in every
    // language.
    auto spec = delete_confirmation(ui_strings_for(c.lang), c.lang, "win-2");
    EXPECT_EQ(spec.title, "MIRVAL");
    EXPECT_EQ(spec.text, c.text);
    EXPECT_EQ(spec.kind, platform::MessageKind::Warning);
    EXPECT_EQ(spec.buttons, (std::vector<std::string>{c.ok, c.cancel}));
    EXPECT_EQ(spec.parent_label, "win-2");
  }
  // A language without its own strings gets the English cancel label.
  EXPECT_EQ(cancel_label("fr"), "Cancel");
}

// Against the test service

// An application whose web-app origin is the test service, signed in with a session token.
class ConversationMenuTest : public ::testing::Test {
 protected:
  // Builds everything in the constructor and throws on a setup failure, which fails the test
  // before any of its steps run.
  ConversationMenuTest() {
    service = mirval::testing::start_service_for(t);
    origin = service->origin();
    auto& env = t.platform().headless_environment();
    env.set("MIRVAL_SIGNIN_ORIGIN", std::string());
    env.set("MIRVAL_HELP_ORIGIN", std::string());
    if (!register_service_addresses(app())) throw std::runtime_error("service addresses");
    (void)create_dirs(t.local_dir());
    app().manage(std::make_shared<AppState>(Settings{}));
    app().manage(std::make_shared<webview::WebViewState>(1.0));
    app().manage(std::make_shared<NativeState>());
    app().manage(std::make_shared<files::FilesState>());
    remote = std::make_shared<remote::RemoteState>();
    // The client is built from the service addresses registered above, so requests reach the test
    // service. The token set below becomes the Bearer header that the tests check.
    auto client = remote::HttpClient::create(
        remote::service_client_config(t.config().identity, service_config(app())));
    if (!client) throw std::runtime_error(client.error().message);
    remote->http_client = client.release_value();
    remote->token.set(std::string("tok-1"));
    app().manage(remote);
    t.runtime().open_gate();
    // Menu clicks from the headless menus are handed to on_menu_event, which acts on the stored
    // context.
    t.platform().menus->on_menu_event([this](const std::string& id) { on_menu_event(app(), id); });
    open("main");
    // c1 serves two files and c2 the route's default, so each test starts from known replies.
    test_service::serve_conversation(*service, origin, "c1", files_json(2));
    test_service::serve_conversation(*service, origin, "c2");
  }

  ~ConversationMenuTest() override { service->stop(); }

  App& app() { return t.app(); }
  std::shared_ptr<NativeState> native() { return app().state<NativeState>(); }
  std::shared_ptr<webview::WebViewState> web_view() { return app().state<webview::WebViewState>(); }
  // The host used in built file URLs. The menu keeps c1's files, so read_file_links accepts this
  // host.
  std::string host() const { return "app.mirval.localhost"; }
  std::string files_json(int count) {
    json items = json::array();
    for (int n = 0; n < count; ++n) items.push_back(file_item(host(), n));
    return dump_json(items);
  }

  void open(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = origin + "/chat/en/";
    ASSERT_TRUE(t.platform().windows->build(spec));
  }

  // Runs the command on this thread, then the UI queue that builds the menu.
  Result<json> call_menu(const std::string& window, const std::string& id, bool pinned = false,
                         bool shared = false, double x = 10, double y = 20) {
    auto got = show_conversation_menu(app(), window, id, pinned, shared, x, y);
    t.pump();
    return got;
  }

  void set_language(std::string lang) { app().context().language_preference.set(std::move(lang)); }
  std::optional<platform::Menu> shown() { return t.platform().headless_menus().last_popup(); }
  std::vector<std::string> popups() { return t.platform().recorder.calls_starting("menus.popup"); }
  void click(const std::string& id) { t.platform().headless_menus().click(id); }
  // A closed or unknown window gives an empty list instead of failing.
  std::vector<std::string> evals(const std::string& label) {
    auto window = t.platform().headless_windows().window(label);
    return window ? window->evals : std::vector<std::string>{};
  }
  // Builds the exact script that actions evaluate: a 'mirdesktop' CustomEvent whose detail is the
  // given JSON.
  static std::string event_script(std::string_view detail_json) {
    return "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:" + std::string(detail_json) +
           "}))";
  }
  // Requests other than the files lists.
  std::vector<RecordedRequest> actions() {
    std::vector<RecordedRequest> out;
    for (const auto& r : service->requests()) {
      // Matching on the path suffix drops every files-list fetch, including the one each call_menu
      // makes.
      if (!r.path.ends_with("/files")) out.push_back(r);
    }
    return out;
  }
  bool wait_for_events(const std::string& label, std::size_t count) {
    // Actions finish off the test thread, so the UI queue is pumped until the window has seen
    // count scripts.
    return pump_until(t, [&] { return evals(label).size() >= count; });
  }

  std::unique_ptr<TestService> service;
  std::string origin;
  mirval::testing::TestApp t;
  std::shared_ptr<remote::RemoteState> remote;
};

TEST_F(ConversationMenuTest, ShowsTheMenuAtTheScaledAndZoomedPosition) {
  // With scale 1.5 and zoom 1.25, the point (100, 41) lands at 188,77; see PopupCoordinate.
  t.platform().headless_window_scale().set_scale("main", 1.5);
  web_view()->zoom_factor.set(1.25);
  auto got = call_menu("main", "c1", false, false, 100, 41);
  ASSERT_TRUE(got) << got.error().message;
  // The command answers null once the files are in; the popup is checked through the recorder.
  EXPECT_EQ(*got, json(nullptr));
  EXPECT_EQ(popups(), (std::vector<std::string>{"menus.popup main 188,77 10 entries"}));

  auto requests = service->requests_to("/assistant/conversations/c1/files");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[0].body, "");

  auto context = native()->conversation_context.get();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->window_label, "main");
  EXPECT_EQ(context->conversation_id, "c1");
  EXPECT_EQ(context->file_links, (std::vector<FileLink>{{"doc-0.pdf", file_url(host(), 0)},
                                                        {"doc-1.pdf", file_url(host(), 1)}}));
  EXPECT_EQ(describe(*shown())[6], "  doc-0.pdf [cm.1.file.0]");
}

TEST_F(ConversationMenuTest, UnreadableScaleCountsAsOne) {
  // The scale lookup fails, so 1 is used. With zoom 1.0 this gives 12.5 → 13 and 7.4 → 7.
  t.platform().recorder.fail("window_scale.popup_scale", "unknown");
  ASSERT_TRUE(call_menu("main", "c1", false, false, 12.5, 7.4));
  EXPECT_EQ(popups(), (std::vector<std::string>{"menus.popup main 13,7 10 entries"}));
}

TEST_F(ConversationMenuTest, BadIdIsRejectedBeforeAnything) {
  // A good call comes first, so the checks below can show that the bad ids leave its single
  // request, its popup and the stored context untouched.
  ASSERT_TRUE(call_menu("main", "c1"));
  for (const char* id : {"", "a b", "a/b", "a.b", "caf\u00e9"}) {
    SCOPED_TRACE(id);
    auto got = call_menu("main", id);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "bad id");
  }
  EXPECT_EQ(service->requests().size(), 1u);
  EXPECT_EQ(popups().size(), 1u);
  EXPECT_EQ(native()->conversation_context.get()->conversation_id, "c1");
}

TEST_F(ConversationMenuTest, ThirtyFiveFilesGiveThirtyItems) {
  // Serving c1 again with 35 files replaces the two from setup.
  test_service::serve_conversation(*service, origin, "c1", files_json(35));
  ASSERT_TRUE(call_menu("main", "c1"));
  const auto menu = shown();
  ASSERT_TRUE(menu);
  const auto& files = menu->entries[5].children;
  ASSERT_EQ(files.size(), 30u);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(files[i].id, "cm.1.file." + std::to_string(i));
}

struct FilesReplyCase {
  const char* name;
  Reply reply;
};

class ConversationMenuFilesReply : public ConversationMenuTest,
                                   public ::testing::WithParamInterface<FilesReplyCase> {};

TEST_P(ConversationMenuFilesReply, ShowsNoFilesAndStillTheMenu) {
  // Each failing or empty reply falls back to the disabled No files item, and the menu still
  // opens.
  service->on("GET", "/assistant/conversations/c1/files", GetParam().reply);
  ASSERT_TRUE(call_menu("main", "c1"));
  ASSERT_TRUE(shown());
  EXPECT_EQ(describe(*shown())[6], "  No files [cm.1.none] off");
}

INSTANTIATE_TEST_SUITE_P(
    ConversationMenu, ConversationMenuFilesReply,
    ::testing::Values(
        FilesReplyCase{"ServerError", Reply{500, R"({"files":[]})"}},
        FilesReplyCase{"Unauthorized", Reply{401, ""}},
        FilesReplyCase{"NotJson", Reply{200, "<html>", "text/html"}},
        FilesReplyCase{
            "OnlyGames",
            Reply{200, dump_json(json{{"files", {file_item("app.mirval.localhost", 1, "game")}}})}},
        FilesReplyCase{"OtherHost",
                       Reply{200, dump_json(json{{"files", {file_item("evil.localhost", 1)}}})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversationMenuTest, SignedOutSendsNothingAndShowsNoFiles) {
  // Without a token, no files request is made at all.
  remote->token.set(std::nullopt);
  ASSERT_TRUE(call_menu("main", "c1"));
  EXPECT_TRUE(service->requests().empty());
  EXPECT_EQ(describe(*shown())[6], "  No files [cm.1.none] off");
}

TEST_F(ConversationMenuTest, MenuForAWindowClosedMeanwhileIsNotShown) {
  open("win-2");
  ASSERT_TRUE(call_menu("main", "c1"));
  // This call runs without a pump, so its popup is still queued when win-2 closes. The queued work
  // then finds no window and shows nothing.
  ASSERT_TRUE(show_conversation_menu(app(), "win-2", "c2", false, false, 1, 1));
  ASSERT_TRUE(t.platform().windows->close("win-2"));
  t.pump();
  EXPECT_EQ(popups().size(), 1u);
  // The menu on screen keeps its own context.
  EXPECT_EQ(native()->conversation_context.get()->conversation_id, "c1");
}

struct ActionCase {
  const char* name;
  const char* word;
  const char* method;
  const char* path;
  const char* body;
  const char* event;
};

class ConversationAction : public ConversationMenuTest,
                           public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ConversationAction, SendsTheRequestThenTellsThePage) {
  const ActionCase& c = GetParam();
  open("win-2");
  ASSERT_TRUE(call_menu("win-2", "c1"));
  // cm_item_id(1, word) gives the id in the first menu this test shows.
  click(cm_item_id(1, c.word));
  ASSERT_TRUE(wait_for_events("win-2", 1));
  auto sent = actions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, c.method);
  EXPECT_EQ(sent[0].path, c.path);
  EXPECT_EQ(sent[0].body, c.body);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  // Only requests with a body declare JSON; the DELETE sends none.
  if (*c.body) {
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  }
  EXPECT_EQ(evals("win-2"), (std::vector<std::string>{event_script(c.event)}));
  // The event goes only to the window the menu was opened from.
  EXPECT_TRUE(evals("main").empty());
}

INSTANTIATE_TEST_SUITE_P(
    ConversationMenu, ConversationAction,
    ::testing::Values(
        ActionCase{"Pin", "pin", "PATCH", "/assistant/conversations/c1", R"({"pinned":true})",
                   R"({"action":"pinned","id":"c1","type":"conv-changed"})"},
        ActionCase{"Unpin", "unpin", "PATCH", "/assistant/conversations/c1", R"({"pinned":false})",
                   R"({"action":"unpinned","id":"c1","type":"conv-changed"})"},
        ActionCase{"Archive", "archive", "POST", "/assistant/conversations/c1/archive",
                   R"({"archived":true})",
                   R"({"action":"archived","id":"c1","type":"conv-changed"})"},
        ActionCase{"StopSharing", "unshare", "DELETE", "/assistant/conversations/c1/share", "",
                   R"({"action":"unshared","id":"c1","type":"conv-changed"})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PinReplyCase {
  const char* name;
  Reply reply;
  bool event;
};

class PinReply : public ConversationMenuTest, public ::testing::WithParamInterface<PinReplyCase> {};

TEST_P(PinReply, OnlyASuccessTellsThePage) {
  const PinReplyCase& c = GetParam();
  service->on("PATCH", "/assistant/conversations/c1", c.reply);
  // A context for menu 1 in main is built by hand, so the task runs without a menu being shown.
  ConversationMenuContext context{1, "main", "c1", {}};
  pin_task(app(), context, true);
  t.pump();
  // Any 2xx counts as success whatever its body, including 204 with none. Other codes and a
  // dropped connection tell the page nothing.
  EXPECT_EQ(evals("main").size(), c.event ? 1u : 0u);
}

Reply empty_reply(int status) {
  // A reply with no body and no content type.
  Reply reply{status, ""};
  reply.content_type.clear();
  return reply;
}

INSTANTIATE_TEST_SUITE_P(ConversationMenu, PinReply,
                         ::testing::Values(PinReplyCase{"NoContent", empty_reply(204), true},
                                           PinReplyCase{"NotJson", Reply{200, "ok", "text/plain"},
                                                        true},
                                           PinReplyCase{"Created", Reply{201, "{}"}, true},
                                           PinReplyCase{"ServerError", Reply{500, "{}"}, false},
                                           PinReplyCase{"NotFound", empty_reply(404), false},
                                           PinReplyCase{"Unauthorized", empty_reply(401), false},
                                           PinReplyCase{"Dropped",
                                                        [] {
                                                          Reply r{200, "{}"};
                                                          r.drop = test_service::Drop::BeforeReply;
                                                          return r;
                                                        }(),
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversationMenuTest, NoRequestWithoutASession) {
  remote->token.set(std::nullopt);
  ConversationMenuContext context{1, "main", "c1", {}};
  // Neither task sends a request or tells the page when there is no token.
  archive_task(app(), context);
  delete_conversation_task(app(), context);
  t.pump();
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(evals("main").empty());
}

TEST_F(ConversationMenuTest, ShareCopiesShowsAndTells) {
  // Spanish changes the toast text checked below.
  set_language("es");
  ASSERT_TRUE(call_menu("main", "c1"));
  click("cm.1.share");
  ASSERT_TRUE(wait_for_events("main", 1));
  const std::string url = origin + "/share/c1";
  auto sent = actions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/assistant/conversations/c1/share");
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(t.platform().headless_clipboard().text(), url);
  auto toasts = t.platform().headless_toasts().shown();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].title, "MIRVAL");
  EXPECT_EQ(toasts[0].body, "Enlace copiado: " + url);
  EXPECT_EQ(
      evals("main"),
      (std::vector<std::string>{event_script(
          R"({"action":"shared","id":"c1","type":"conv-changed","url":)" + js_string(url) + "}")}));
  // The clipboard first, then the toast, then the page.
  auto calls = t.platform().recorder.calls();
  // Returns an iterator to the first recorded call with the prefix; comparing two of them checks
  // the order of the calls.
  auto at = [&](std::string_view prefix) {
    return std::find_if(calls.begin(), calls.end(),
                        [&](const std::string& c) { return c.starts_with(prefix); });
  };
  EXPECT_LT(at("clipboard.set_text"), at("toasts.show"));
}

TEST_F(ConversationMenuTest, ShareStillTellsThePageWhenClipboardAndToastFail) {
  t.platform().recorder.fail("clipboard.set_text", "no clipboard");
  t.platform().recorder.fail("toasts.show", "no server");
  ConversationMenuContext context{1, "main", "c1", {}};
  // Clipboard and toast failures do not stop the task; the page event is still sent.
  share_task(app(), context);
  t.pump();
  EXPECT_EQ(evals("main").size(), 1u);
}

struct ShareReplyCase {
  const char* name;
  std::string body;  // "<origin>" stands for the test service's origin
};

class ShareReply : public ConversationMenuTest,
                   public ::testing::WithParamInterface<ShareReplyCase> {};

TEST_P(ShareReply, WithoutAShareAddressNothingHappens) {
  std::string body = GetParam().body;
  // 8 is the length of "<origin>", so the placeholder is swapped for the service's origin.
  if (auto at = body.find("<origin>"); at != std::string::npos) body.replace(at, 8, origin);
  service->on("POST", "/assistant/conversations/c1/share", Reply{200, body});
  ConversationMenuContext context{1, "main", "c1", {}};
  share_task(app(), context);
  t.pump();
  EXPECT_FALSE(t.platform().headless_clipboard().text());
  EXPECT_TRUE(t.platform().headless_toasts().shown().empty());
  // A reply without a share URL of the web app stops the task before the clipboard, the toast and
  // the page.
  EXPECT_TRUE(evals("main").empty());
}

INSTANTIATE_TEST_SUITE_P(
    ConversationMenu, ShareReply,
    ::testing::Values(ShareReplyCase{"OtherHost", R"({"url":"https://evil.localhost/share/c1"})"},
                      ShareReplyCase{"BarePath", R"({"url":"/share/c1"})"},
                      ShareReplyCase{"NotShare", R"({"url":"<origin>/chat/c1"})"},
                      ShareReplyCase{"Empty", R"({"url":""})"},
                      ShareReplyCase{"NotText", R"({"url":7})"},
                      ShareReplyCase{"Missing", R"({"link":"<origin>/share/c1"})"},
                      ShareReplyCase{"NotAnObject", R"(["<origin>/share/c1"])"},
                      ShareReplyCase{"NoBody", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversationMenuTest, RenameAndMoveTellThePageAtOnce) {
  open("win-2");
  ASSERT_TRUE(call_menu("win-2", "c1"));
  click("cm.1.rename");
  click("cm.1.project");
  // Rename and Move only tell the page. The scripts are there without a pump, and no request is
  // sent.
  EXPECT_EQ(evals("win-2"),
            (std::vector<std::string>{event_script(R"({"id":"c1","type":"conv-rename"})"),
                                      event_script(R"({"id":"c1","type":"conv-project"})")}));
  EXPECT_TRUE(actions().empty());
}

TEST_F(ConversationMenuTest, FindOpensTheFindBarOfTheMenusWindow) {
  open("win-2");
  ASSERT_TRUE(call_menu("win-2", "c1"));
  t.platform().recorder.clear();
  click("cm.1.find");
  t.pump();
  // The window is focused before its find bar opens.
  EXPECT_EQ(t.platform().recorder.calls(),
            (std::vector<std::string>{"windows.focus win-2", "find.open win-2"}));
}

TEST_F(ConversationMenuTest, FileChoiceOpensThatFile) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<FileLink> opened;
  // The hook records the link instead of opening it. It runs off the test thread, hence the mutex
  // and the condition variable.
  native()->hooks.with_lock([&](NativeHooks& hooks) {
    hooks.open_file_link = [&](App&, FileLink link) {
      std::lock_guard lock(mutex);
      opened.push_back(std::move(link));
      cv.notify_all();
    };
  });
  test_service::serve_conversation(*service, origin, "c1", files_json(3));
  ASSERT_TRUE(call_menu("main", "c1"));
  // With three files, only "+2" parses to a position in range (2). Here -1, 2x, an empty rest, 3
  // and the none item open nothing.
  for (const char* id :
       {"cm.1.file.-1", "cm.1.file.2x", "cm.1.file.", "cm.1.file.3", "cm.1.none", "cm.1.file.+2"})
    click(id);
  std::unique_lock lock(mutex);
  // Waits up to ten seconds for the hook; exactly one file is expected.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !opened.empty(); }));
  EXPECT_EQ(opened, (std::vector<FileLink>{{"doc-2.pdf", file_url(host(), 2)}}));
}

struct DeleteCase {
  const char* name;
  std::optional<int> answer;
  bool deleted;
};

class DeleteChoice : public ConversationMenuTest,
                     public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteChoice, AsksFirst) {
  const DeleteCase& c = GetParam();
  open("win-2");
  ASSERT_TRUE(call_menu("win-2", "c2"));
  // 0 picks the first button (Delete), 1 picks Cancel, and nullopt stands for a dismissed dialog;
  // only 0 sends the DELETE.
  t.platform().headless_dialogs().answer_message(c.answer);
  click("cm.1.delete");
  // The question waits for the UI queue; the menu event returns first.
  EXPECT_TRUE(t.platform().headless_dialogs().messages().empty());
  t.pump();
  auto asked = t.platform().headless_dialogs().messages();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].parent_label, "win-2");
  EXPECT_EQ(asked[0].text, "Delete this conversation? This can't be undone.");
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
  if (c.deleted) {
    ASSERT_TRUE(wait_for_events("win-2", 1));
    auto sent = actions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].path, "/assistant/conversations/c2");
    EXPECT_EQ(evals("win-2"), (std::vector<std::string>{event_script(
                                  R"({"action":"deleted","id":"c2","type":"conv-changed"})")}));
  } else {
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(evals("win-2").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ConversationMenu, DeleteChoice,
                         ::testing::Values(DeleteCase{"Confirmed", 0, true},
                                           DeleteCase{"Cancelled", 1, false},
                                           DeleteCase{"Dismissed", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversationMenuTest, DeleteAfterTheWindowClosedAsksWithoutAParent) {
  open("win-2");
  ASSERT_TRUE(call_menu("win-2", "c2"));
  ASSERT_TRUE(t.platform().windows->close("win-2"));
  click("cm.1.delete");
  t.pump();
  ASSERT_EQ(t.platform().headless_dialogs().messages().size(), 1u);
  // With win-2 gone, the question is still asked but has an empty parent label.
  EXPECT_EQ(t.platform().headless_dialogs().messages()[0].parent_label, "");
}

TEST_F(ConversationMenuTest, ChoiceInAnOlderMenuNeverActsOnTheNewerConversation) {
  ASSERT_TRUE(call_menu("main", "c1"));
  // The second call is menu 2 and replaces the stored context.
  ASSERT_TRUE(call_menu("main", "c2"));
  t.platform().headless_dialogs().answer_message(0);
  // cm.1 ids belong to the older menu. Delete therefore asks nothing, and archive and rename tell
  // no window, even with the dialog set to confirm.
  click("cm.1.delete");
  click("cm.1.archive");
  click("cm.1.rename");
  t.pump();
  EXPECT_TRUE(t.platform().headless_dialogs().messages().empty());
  EXPECT_TRUE(evals("main").empty());

  click("cm.2.rename");
  EXPECT_EQ(evals("main"),
            (std::vector<std::string>{event_script(R"({"id":"c2","type":"conv-rename"})")}));
}

TEST_F(ConversationMenuTest, CallWhoseFilesArriveAfterANewerCallShowsNoMenu) {
  // The files of c1 are held back until the test lets them go.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  // The handler blocks the files request until release is set, keeping the c1 call in flight on
  // another thread.
  service->on("GET", "/assistant/conversations/c1/files", [&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return release; });
    return Reply{200, R"({"files":[]})"};
  });
  std::optional<Result<json>> slow;
  std::thread first(
      [&] { slow = show_conversation_menu(app(), "main", "c1", false, false, 1, 1); });
  // Pumping until the request arrives makes sure the c1 call started before the c2 one.
  ASSERT_TRUE(pump_until(
      t, [&] { return !service->requests_to("/assistant/conversations/c1/files").empty(); }));

  // This newer call shows its menu while c1's call is still waiting.
  ASSERT_TRUE(call_menu("main", "c2"));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  first.join();
  t.pump();
  // The older call still returns null success but adds no popup, and the context stays on c2.
  ASSERT_TRUE(slow && *slow);
  EXPECT_EQ(**slow, json(nullptr));
  EXPECT_EQ(popups().size(), 1u);
  auto context = native()->conversation_context.get();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->conversation_id, "c2");

  // Delete in the menu on screen deletes c2, the conversation it was shown for.
  t.platform().headless_dialogs().answer_message(0);
  // The item id is built from the stored menu number, not from a fixed one.
  click(cm_item_id(context->menu, "delete"));
  t.pump();
  ASSERT_TRUE(wait_for_events("main", 1));
  auto sent = actions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/assistant/conversations/c2");
}

TEST_F(ConversationMenuTest, ThroughTheCommandRouterWithOptionalFlags) {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<json>> got;
  // The router answers through this callback, which may run on another thread.
  CommandReply reply([&](Result<json> outcome) {
    std::lock_guard lock(mutex);
    got = std::move(outcome);
    cv.notify_all();
  });
  ASSERT_TRUE(dispatch_command(
      app(),
      CommandCall{"conversation_menu", json::parse(R"({"id":"c1","pinned":null,"x":5,"y":6.5})"),
                  "main", false},
      reply));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); }));
  }
  ASSERT_TRUE(*got) << got->error().message;
  // The popup comes later, on the UI queue, so pump until it is recorded.
  ASSERT_TRUE(pump_until(t, [&] { return !popups().empty(); }));
  EXPECT_EQ(popups(), (std::vector<std::string>{"menus.popup main 5,7 10 entries"}));
  // False flags give Share and Pin as the first two entries.
  EXPECT_EQ(describe(*shown())[0], "Share [cm.1.share]");
  EXPECT_EQ(describe(*shown())[1], "Pin [cm.1.pin]");
}

}  // namespace
}  // namespace mirval::native
