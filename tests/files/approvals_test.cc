/*
 * Tests how file changes get the owner's approval. The pure functions are covered first: token
 * text, visible codes for hidden characters, isolated right-to-left path parts, and prompt wording
 * by language and action. The Approvals fixture then drives fs_request_approval and
 * check_approval_token against a test app that has a.txt and sub/b.txt under the authorized root.
 * Each test sets the yes/no answer through dialogs().answer_yes_no before the request it answers,
 * and reads the recorded questions back from the platform recorder. Together the tests pin down
 * the token rules: one use, bound to the action, path text and destination as sent, and good for
 * under 120 seconds.
 */
#include "files/approvals.h"

#include <sys/stat.h>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "common/case_fold.h"
#include "files/fs_approval.h"
#include "files/fs_folders.h"
#include "files/fs_write.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::write_test_file;

// The grant second is zero-padded to 16 hex digits and the counter to at least 8. A counter wider
// than 8 digits, 0x1234567890, is written in full as 10 digits, not cut.
TEST(ApprovalToken, TextIsTheGrantSecondAndTheCounterInHex) {
  EXPECT_EQ(token_text(0x6a1b2c3d, 1), "000000006a1b2c3d-00000001");
  EXPECT_EQ(token_text(0, 0xabc), "0000000000000000-00000abc");
  EXPECT_EQ(token_text(1, 0x1234567890), "0000000000000001-1234567890");
}

// Line ends, tabs, DEL, C1 controls, line separators and direction marks, overrides and isolates
// all become <U+XXXX> codes. Ordinary UTF-8 such as "ó" passes through unchanged. An invalid byte
// becomes U+FFFD, which is why "\xFF" turns into EF BF BD.
TEST(ApprovalPrompt, ShowsControlAndBidiCharactersAsCodes) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "/home/a/Relat\xC3\xB3rio.txt", "/home/a/Relat\xC3\xB3rio.txt"},
      {"line_end", "a\nDELETE:\n/b", "a<U+000A>DELETE:<U+000A>/b"},
      {"right_to_left_override", "x\xE2\x80\xAEtxt.exe", "x<U+202E>txt.exe"},
      {"isolates_and_marks", "\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C", "<U+2066><U+200F><U+061C>"},
      {"line_separator",
       "a\xE2\x80\xA8"
       "b",
       "a<U+2028>b"},
      {"c1_control",
       "a\xC2\x85"
       "b",
       "a<U+0085>b"},
      {"delete_and_tab", "\x7F\t", "<U+007F><U+0009>"},
      {"bad_bytes", "a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible_text(c.text), c.want);
  }
}

// Between two right-to-left names a "/" takes their direction, so "/w/مجلد/ملف.txt" would read
// as if "ملف" held "مجلد". Isolated, every component keeps its place; paths without
// right-to-left letters are left alone.
TEST(ApprovalPrompt, PathsWithRightToLeftNamesKeepTheirComponentsInOrder) {
  struct Case {
    const char* name;
    const char* shown;
    const char* want;
  };
  // A path with right-to-left letters starts with U+200E, and each component is wrapped in
  // U+2068…U+2069 so the slashes cannot borrow a neighbour's direction. Latin-only paths and "/"
  // alone are returned as given. A code already written out as text, like <U+202E>, stays inside
  // its isolate.
  const Case cases[] = {
      {"latin", "/home/ana/Relatório final.md", "/home/ana/Relatório final.md"},
      {"arabic", "/w/مجلد/ملف.txt", "\u200E/\u2068w\u2069/\u2068مجلد\u2069/\u2068ملف.txt\u2069"},
      {"hebrew_first", "/ארכיון/a b", "\u200E/\u2068ארכיון\u2069/\u2068a b\u2069"},
      {"marked_names_stay_marked", "/w/<U+202E>מסמך",
       "\u200E/\u2068w\u2069/\u2068<U+202E>מסמך\u2069"},
      {"root", "/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(laid_out_path(c.shown), c.want);
  }
}

// The prompt is a heading, a blank line, the action word with a colon, then the path. A move with
// a destination adds a "→ destination" line; "es_move" has no destination and so no arrow line.
// remember on an edit swaps the heading for the session question. An action with no translation,
// "create", is shown exactly as sent.
TEST(ApprovalPrompt, TextByLanguageAndAction) {
  struct Case {
    const char* name;
    const char* language;
    const char* action;
    std::optional<std::string> dst;
    bool remember;
    std::string want;
  };
  const Case cases[] = {
      {"en_edit", "en", "edit", std::nullopt, false,
       "MIRVAL wants to do this. Approve?\n\nOVERWRITE:\n/p"},
      {"en_move", "en", "move", "/q", false,
       "MIRVAL wants to do this. Approve?\n\nMOVE:\n/p\n\xE2\x86\x92 /q"},
      {"en_delete", "en", "delete", std::nullopt, false,
       "MIRVAL wants to do this. Approve?\n\nDELETE:\n/p"},
      {"en_remember", "en", "edit", std::nullopt, true,
       "Allow saving to this file for this session?\n\nOVERWRITE:\n/p"},
      {"pt_edit", "pt", "edit", std::nullopt, false,
       "A MIRVAL quer fazer isto. Aprovar?\n\nSOBRESCREVER:\n/p"},
      {"pt_move", "pt", "move", "/q", false,
       "A MIRVAL quer fazer isto. Aprovar?\n\nMOVER:\n/p\n\xE2\x86\x92 /q"},
      {"pt_delete", "pt", "delete", std::nullopt, false,
       "A MIRVAL quer fazer isto. Aprovar?\n\nAPAGAR:\n/p"},
      {"pt_remember", "pt", "edit", std::nullopt, true,
       "Permitir guardar neste ficheiro durante esta sessão?\n\nSOBRESCREVER:\n/p"},
      {"es_edit", "es", "edit", std::nullopt, false,
       "MIRVAL quiere hacer esto. ¿Aprobar?\n\nSOBRESCRIBIR:\n/p"},
      {"es_move", "es", "move", std::nullopt, false,
       "MIRVAL quiere hacer esto. ¿Aprobar?\n\nMOVER:\n/p"},
      {"es_delete", "es", "delete", std::nullopt, false,
       "MIRVAL quiere hacer esto. ¿Aprobar?\n\nBORRAR:\n/p"},
      {"es_remember", "es", "edit", std::nullopt, true,
       "¿Permitir guardar en este archivo durante esta sesión?\n\nSOBRESCRIBIR:\n/p"},
      {"other_action_as_sent", "pt", "create", std::nullopt, false,
       "A MIRVAL quer fazer isto. Aprovar?\n\ncreate:\n/p"},
      // Brazilian users get the one Portuguese prompt, which is European Portuguese.
      {"br_delete", "br", "delete", std::nullopt, false,
       "A MIRVAL quer fazer isto. Aprovar?\n\nAPAGAR:\n/p"},
      // A language without prompts of its own reads English throughout, action word too.
      {"other_language_move", "fr", "move", "/q", false,
       "MIRVAL wants to do this. Approve?\n\nMOVE:\n/p\n\xE2\x86\x92 /q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(approval_prompt_text(c.language, c.action, "/p", c.dst, c.remember), c.want);
  }
}

class Approvals : public FilesTest {
 protected:
  Approvals() {
    write_test_file(at("a.txt"), "a");
    write_test_file(at("sub/b.txt"), "b");
  }
  // Each recorded entry reads "dialogs.ask_yes_no <owner label> <title> <text>". The owner label
  // is empty when no window owns the box, which leaves the double space seen in the expected
  // strings.
  std::vector<std::string> prompts() {
    return platform().recorder.calls_starting("dialogs.ask_yes_no");
  }
  // Leaving dst and remember unset passes them on as std::nullopt, so a test can ask for a plain
  // edit or delete with only the action and path.
  Result<json> request(const std::string& action, const std::string& path,
                       std::optional<std::string> dst = std::nullopt,
                       std::optional<bool> remember = std::nullopt) {
    return fs_request_approval(app(), action, path, std::move(dst), remember);
  }
};

// The token's counter is 1 because this is the first grant of the current second.
TEST_F(Approvals, YesGivesAOneUseTokenBoundToTheTextsSent) {
  dialogs().answer_yes_no(true);
  // "sub/../a.txt" is sent on purpose. The prompt shows the resolved at("a.txt"), while the log
  // detail and the token binding keep the text as sent.
  auto r = request("edit", at("sub/../a.txt"));
  ASSERT_TRUE(r) << r.error().message;
  const std::string token = r->get<std::string>();
  // 16 hex digits, a dash and 8 counter digits, plus the terminator, fit in 32 bytes.
  char expected[32];
  std::snprintf(expected, sizeof expected, "%016llx-00000001",
                static_cast<unsigned long long>(t.clock().unix_seconds()));
  EXPECT_EQ(token, expected);
  // The owner is shown the file the change lands on.
  EXPECT_EQ(prompts(), std::vector<std::string>{"dialogs.ask_yes_no  MIRVAL MIRVAL wants to do "
                                                "this. Approve?\n\nOVERWRITE:\n" +
                                                at("a.txt")});
  // Only the answered question is logged, under "approval:" plus the action, with ok true for a
  // Yes.
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["action"], "approval:edit");
  EXPECT_EQ(lines[0]["detail"], at("sub/../a.txt"));
  EXPECT_EQ(lines[0]["ok"], true);

  // The same file under another text is another approval.
  auto other_text = check_approval_token(app(), token, "edit", at("a.txt"), std::nullopt);
  ASSERT_FALSE(other_text);
  EXPECT_EQ(other_text.error().message, APPROVAL_INVALID);
  EXPECT_TRUE(check_approval_token(app(), token, "edit", at("sub/../a.txt"), std::nullopt));
  // A token already used is reported as APPROVAL_REQUIRED, not APPROVAL_INVALID, so a used token
  // counts as no approval at all.
  auto again = check_approval_token(app(), token, "edit", at("sub/../a.txt"), std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, APPROVAL_REQUIRED);
}

// A page is served while the owner reads a question (the box runs a nested loop). Whatever it
// asks then is refused at once with its own error, not shown over the open question and not
// taken as the owner's No; the open question gets its own answer.
TEST_F(Approvals, NothingElseIsAskedWhileAQuestionIsOpen) {
  // The root folder's last component, lower-cased, is the name given to fs_revoke_folder in the
  // third case.
  const std::string root_name = lower_case(root.substr(root.rfind('/') + 1));
  struct Case {
    const char* name;
    std::function<Result<json>(App&)> call;
  };
  const Case cases[] = {
      {"another approval",
       [&](App& a) { return fs_request_approval(a, "delete", at("a.txt"), {}, {}); }},
      {"a create the shell would run", [&](App& a) { return fs_create(a, at(".profile"), "x"); }},
      {"a revoke by name", [&](App& a) { return fs_revoke_folder(a, {}, root_name); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the recorder makes each case count only its own questions.
    platform().recorder.clear();
    std::optional<Result<json>> nested;
    dialogs().answer_yes_no(true);
    // while_asking runs the case's call while the move question is still open. Its result is kept
    // in nested so it can be checked after the outer answer.
    dialogs().while_asking([&] { nested = c.call(app()); });
    // The open question still gets the queued Yes, and its token works for that exact move.
    auto first = request("move", at("a.txt"), at("moved.txt"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(check_approval_token(app(), first->get<std::string>(), "move", at("a.txt"),
                                     at("moved.txt")));
    // The nested call must have run and failed with QUESTION_OPEN. Exactly one question was shown,
    // no .profile was created, and the authorized folders still hold only root.
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(error_of(*nested), QUESTION_OPEN);
    EXPECT_EQ(prompts().size(), 1u);
    EXPECT_FALSE(path_exists(at(".profile")));
    EXPECT_EQ(state->folders.get(), std::vector<std::string>{root});
  }
  // Once answered, the next question is shown.
  dialogs().answer_yes_no(false);
  EXPECT_EQ(error_of(request("delete", at("a.txt"))), "denied");
  EXPECT_EQ(prompts().size(), 2u);
}

// Both the source and the destination of a move go through laid_out_path. The second check
// confirms the source's final component is closed with U+2069 right before its line end.
TEST_F(Approvals, BothPathsOfAMoveAreLaidOutForRightToLeftNames) {
  write_test_file(at("مستندات/ملخص.txt"), "s");
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(request("move", at("مستندات/ملخص.txt"), at("ארכיון.txt")));
  ASSERT_EQ(prompts().size(), 1u);
  const std::string prompt = prompts()[0];
  EXPECT_TRUE(prompt.ends_with("MOVE:\n" + laid_out_path(at("مستندات/ملخص.txt")) + "\n\u2192 " +
                               laid_out_path(at("ארכיון.txt"))))
      << prompt;
  EXPECT_NE(prompt.find("/\u2068مستندات\u2069/\u2068ملخص.txt\u2069\n"), std::string::npos);
}

// The clock does not move between the two grants. The second counter, 2, is what keeps the two
// tokens apart, and both stay listed.
TEST_F(Approvals, TokensOfOneSecondDifferInTheCounter) {
  dialogs().answer_yes_no(true);
  dialogs().answer_yes_no(true);
  auto first = request("delete", at("a.txt"));
  auto second = request("delete", at("a.txt"));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->get<std::string>().ends_with("-00000001"));
  EXPECT_TRUE(second->get<std::string>().ends_with("-00000002"));
  EXPECT_EQ(state->approvals.get().size(), 2u);
}

// 200 seconds puts the first token past its 120-second life before the No is asked.
TEST_F(Approvals, NoIsDeniedAndLoggedAndMakesNoToken) {
  const std::string old = grant("delete", at("a.txt"));
  t.clock().advance(std::chrono::seconds(200));
  dialogs().answer_yes_no(false);
  EXPECT_EQ(error_of(request("delete", at("a.txt"))), "denied");
  auto lines = log_lines();
  // Two log lines: the Yes from grant() and this No, which is logged with ok false.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["action"], "approval:delete");
  EXPECT_EQ(lines[1]["ok"], false);
  // The expired token stays listed: only a new grant purges.
  EXPECT_EQ(state->approvals.get().size(), 1u);
  // The expired token is refused as invalid when actually used to delete.
  EXPECT_EQ(error_of(fs_delete(app(), at("a.txt"), old)), APPROVAL_INVALID);
  // A new grant removes expired tokens, so only the new one is listed afterwards.
  grant("delete", at("sub/b.txt"));
  EXPECT_EQ(state->approvals.get().size(), 1u);
  EXPECT_FALSE(state->approvals.get().contains(old));
}

// Every case fails on its path or destination before any question. That is why no prompt and no
// log line come out of this loop.
TEST_F(Approvals, PathErrorsComeBeforeTheQuestion) {
  struct Case {
    const char* name;
    std::string action;
    std::string path;
    std::optional<std::string> dst;
    std::string want;
  };
  const Case cases[] = {
      {"outside", "edit", "/etc/hostname", std::nullopt, "outside authorized folders"},
      {"missing_for_edit", "edit", at("new.txt"), std::nullopt, "path not found"},
      {"bad_destination", "move", at("a.txt"), at("nowhere/x"), "parent not found"},
      {"destination_outside", "move", at("a.txt"), "/tmp/x", "outside authorized folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(request(c.action, c.path, c.dst)), c.want);
  }
  EXPECT_TRUE(prompts().empty());
  EXPECT_TRUE(log_lines().empty());
  // "create" names a file that does not exist yet.
  dialogs().answer_yes_no(true);
  // "create" skips the existence check that edit makes. Its lower-case action word appears in the
  // prompt exactly as sent.
  EXPECT_TRUE(request("create", at("new.txt")));
  EXPECT_EQ(prompts().back(),
            "dialogs.ask_yes_no  MIRVAL MIRVAL wants to do this. "
            "Approve?\n\ncreate:\n" +
                at("new.txt"));
}

// The file name hides a right-to-left override and a line end followed by "DELETE:". Shown as
// codes, it cannot look like a second action in the prompt.
TEST_F(Approvals, ThePromptShowsResolvedPathsWithHiddenCharactersMadeVisible) {
  const std::string tricky =
      "x\xE2\x80\xAE"
      "fdp.exe\nDELETE:";
  write_test_file(at(tricky), "x");
  dialogs().answer_yes_no(true);
  // The destination text "sub/../moved" appears resolved as at("moved").
  ASSERT_TRUE(request("move", at(tricky), at("sub/../moved")));
  EXPECT_EQ(prompts().back(),
            "dialogs.ask_yes_no  MIRVAL MIRVAL wants to do this. "
            "Approve?\n\nMOVE:\n" +
                at("x<U+202E>fdp.exe<U+000A>DELETE:") + "\n\xE2\x86\x92 " + at("moved"));
  // An unknown action is shown as sent, but visibly.
  dialogs().answer_yes_no(false);
  (void)request("pwn\nOVERWRITE", at("a.txt"));
  EXPECT_EQ(prompts().back(),
            "dialogs.ask_yes_no  MIRVAL MIRVAL wants to do this. "
            "Approve?\n\npwn<U+000A>OVERWRITE:\n" +
                at("a.txt"));
}

// The first question is asked before any window exists, so its owner label is empty. Once a window
// labeled "main" is built, it owns the next box.
TEST_F(Approvals, TheMainWindowOwnsTheBoxWhenThereIsOne) {
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(request("delete", at("a.txt")));
  platform::WindowSpec main;
  main.label = "main";
  ASSERT_TRUE(platform().windows->build(main));
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(request("delete", at("a.txt")));
  auto asked = prompts();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].starts_with("dialogs.ask_yes_no  MIRVAL "));
  EXPECT_TRUE(asked[1].starts_with("dialogs.ask_yes_no main MIRVAL "));
}

// remember is ignored for delete: the plain prompt is shown and session_edits stays empty. For
// edit, the resolved path, not "sub/../a.txt", is added. A No adds nothing.
TEST_F(Approvals, RememberAppliesToEditOnly) {
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(request("delete", at("a.txt"), std::nullopt, true));
  EXPECT_TRUE(prompts().back().find("MIRVAL wants to do this. Approve?") != std::string::npos);
  EXPECT_TRUE(state->session_edits.get().empty());
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(request("edit", at("sub/../a.txt"), std::nullopt, true));
  EXPECT_TRUE(prompts().back().find("Allow saving to this file for this session?") !=
              std::string::npos);
  EXPECT_EQ(state->session_edits.get(), std::set<std::string>{at("a.txt")});
  dialogs().answer_yes_no(false);
  (void)request("edit", at("sub/b.txt"), std::nullopt, true);
  EXPECT_EQ(state->session_edits.get().size(), 1u);
}

// Each row: grant with these texts, advance the clock, present with those.
TEST_F(Approvals, TokenCheckTable) {
  struct Case {
    const char* name;
    std::string action;
    std::optional<std::string> dst;
    int seconds_later;
    std::string check_action;
    std::string check_path;
    std::optional<std::string> check_dst;
    std::string want;  // "" for accepted
  };
  const std::string a = at("a.txt");
  const std::string slashes = root + "//a.txt";
  const Case cases[] = {
      {"fresh", "delete", std::nullopt, 0, "delete", a, std::nullopt, ""},
      {"last_second", "delete", std::nullopt, 119, "delete", a, std::nullopt, ""},
      {"expired_at_120", "delete", std::nullopt, 120, "delete", a, std::nullopt, APPROVAL_INVALID},
      {"other_action", "move", at("c.txt"), 0, "delete", a, std::nullopt, APPROVAL_INVALID},
      {"other_destination", "move", at("c.txt"), 0, "move", a, at("d.txt"), APPROVAL_INVALID},
      {"destination_missing", "move", at("c.txt"), 0, "move", a, std::nullopt, APPROVAL_INVALID},
      {"destination_added", "delete", std::nullopt, 0, "delete", a, at("c.txt"), APPROVAL_INVALID},
      {"same_file_other_text", "edit", std::nullopt, 0, "edit", slashes, std::nullopt,
       APPROVAL_INVALID},
      {"right_move", "move", at("c.txt"), 60, "move", a, at("c.txt"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = grant(c.action, a, c.dst);
    t.clock().advance(std::chrono::seconds(c.seconds_later));
    auto r = check_approval_token(app(), token, c.check_action, c.check_path, c.check_dst);
    EXPECT_EQ(r ? std::string() : r.error().message, c.want);
    // A refused token stays; an accepted one is gone.
    EXPECT_EQ(state->approvals.get().contains(token), !c.want.empty());
  }
  // A check with no token text fails with APPROVAL_REQUIRED, not APPROVAL_INVALID.
  auto empty = check_approval_token(app(), "", "delete", a, std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, APPROVAL_REQUIRED);
}

// Neither the wrong destination nor the wrong action uses the token up, so the correct move still
// succeeds with it.
TEST_F(Approvals, ARefusedMoveTokenStaysUsableForTheRightMove) {
  const std::string token = grant("move", at("a.txt"), at("c.txt"));
  EXPECT_EQ(error_of(fs_move(app(), at("a.txt"), at("d.txt"), token)), APPROVAL_INVALID);
  EXPECT_EQ(error_of(fs_delete(app(), at("a.txt"), token)), APPROVAL_INVALID);
  EXPECT_TRUE(fs_move(app(), at("a.txt"), at("c.txt"), token));
}

TEST_F(Approvals, QuestionsFollowTheUiLanguage) {
  // The locale language "pt-PT" selects the Portuguese prompt.
  platform().headless_locale().languages = std::vector<std::string>{"pt-PT"};
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(request("delete", at("a.txt")));
  EXPECT_EQ(
      prompts().back(),
      "dialogs.ask_yes_no  MIRVAL A MIRVAL quer fazer isto. Aprovar?\n\nAPAGAR:\n" + at("a.txt"));
  platform().headless_locale().languages = std::vector<std::string>{"x"};
  // With no language preference set and the locale language "x" unknown, the question falls back
  // to English.
  app().context().language_preference.set(std::nullopt);
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(request("delete", at("a.txt")));
  EXPECT_EQ(
      prompts().back(),
      "dialogs.ask_yes_no  MIRVAL MIRVAL wants to do this. Approve?\n\nDELETE:\n" + at("a.txt"));
}

}  // namespace
}  // namespace mirval::files
