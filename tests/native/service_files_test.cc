/*
 * Tests the service-file code. read_file_link turns a JSON item into a FileLink, and
 * remote::download_bytes fetches a URL's body. open_file_link downloads a service file into the
 * local files folder and hands the copy to the system opener. file_save_as answers at once, then
 * from the UI queue asks for a target in a save dialog, downloads the file there and shows a toast
 * in the UI language. The fixtures run the app against a scripted test service, whose requests are
 * inspected, while the headless platform answers dialogs and records every opener, dialog and
 * toast call.
 */
#include "native/service_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/text.h"
#include "common/url.h"
#include "native/native_hooks.h"
#include "remote/downloads.h"
#include "remote/remote_fixture.h"
#include "support/shell_app.h"

namespace mirval::native {
namespace {

using mirval::testing::read_test_file;

// Passed to read_file_link as the expected host; the KeepsNameAndUrlText row shows that host
// matching ignores letter case while the URL text is kept exactly as given.
constexpr std::string_view WEB_HOST = "app.mirval.example";

// want is the FileLink expected back, or nullopt when the item must be rejected.
struct LinkCase {
  const char* name;
  const char* item;
  std::optional<FileLink> want;
};

class ReadFileLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ReadFileLink, Reads) {
  const auto& c = GetParam();
  auto item = parse_json(c.item);
  ASSERT_TRUE(item) << c.item;
  EXPECT_EQ(read_file_link(WEB_HOST, *item), c.want);
}

// An item is accepted only if it is an object with a text name and an absolute url on WEB_HOST; a
// missing kind is accepted, while the kind game is rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFileLink,
    ::testing::Values(
        LinkCase{
            "KeepsNameAndUrlText",
            R"({"kind":"doc","name":"Q1.pdf","url":"https://APP.mirval.example/api/files/c/Q1.pdf"})",
            FileLink{"Q1.pdf", "https://APP.mirval.example/api/files/c/Q1.pdf"}},
        LinkCase{"NoKindIsFine", R"({"name":"a","url":"https://app.mirval.example/api/files/c/a"})",
                 FileLink{"a", "https://app.mirval.example/api/files/c/a"}},
        LinkCase{"GameGivesNone",
                 R"({"kind":"game","name":"a","url":"https://app.mirval.example/api/files/c/a"})",
                 std::nullopt},
        LinkCase{"NameNotText", R"({"name":3,"url":"https://app.mirval.example/api/files/c/a"})",
                 std::nullopt},
        LinkCase{"UrlMissing", R"({"name":"a"})", std::nullopt},
        LinkCase{"UrlNotAUrl", R"({"name":"a","url":"/api/files/c/a"})", std::nullopt},
        LinkCase{"UrlNotAServiceFile", R"({"name":"a","url":"https://evil.example/api/files/c/a"})",
                 std::nullopt},
        LinkCase{"NotAnObject", R"(["a","https://app.mirval.example/api/files/c/a"])",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A RemoteTest with a helper that downloads a path below the test service's origin.
class DownloadBytes : public remote::testing::RemoteTest {
 protected:
  // Uses EXPECT_TRUE because gtest's ASSERT macros can only be used in functions returning void;
  // the path may carry a query.
  std::optional<std::string> download(const std::string& path) {
    auto url = parse_url(service->origin() + path);
    EXPECT_TRUE(url);
    return remote::download_bytes(app(), *url);
  }
};

// A session token is held, yet the download must send no Authorization header; it must still send
// the app header with windows.
TEST_F(DownloadBytes, GivesTheBodyAsItCameWithoutTheToken) {
  hold(remote::testing::jwt(R"({"sub":"u1"})"));
  // The length is given explicitly because the bytes contain a NUL that would otherwise end the
  // string early.
  const std::string bytes("\x89PNG\0\xff\r\n", 8);
  remote::testing::Reply reply;
  reply.body = bytes;
  reply.content_type = "image/png";
  service->on("GET", "/media/a b.png", reply);
  EXPECT_EQ(download("/media/a b.png?v=1"), bytes);
  auto sent = service->requests();
  ASSERT_EQ(sent.size(), 1u);
  // The space is sent percent-encoded and the query is kept, while the route was registered with
  // the decoded path.
  EXPECT_EQ(sent[0].target, "/media/a%20b.png?v=1");
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_EQ(sent[0].header("X-Mirval-App"), "windows");
}

// A 404, a 302, a reply cut off mid-body and a path the service has no reply for each give
// nullopt.
TEST_F(DownloadBytes, GivesNoneForAFailure) {
  remote::testing::Reply missing;
  missing.status = 404;
  service->on("GET", "/missing", missing);
  remote::testing::Reply moved;
  moved.status = 302;
  moved.headers = {{"Location", "http://app.mirval.localhost/plain"}};
  service->on("GET", "/moved", moved);
  remote::testing::Reply cut;
  cut.body = std::string(4096, 'x');
  cut.drop = remote::testing::Drop::MidBody;
  service->on("GET", "/cut", cut);
  for (const char* path : {"/missing", "/moved", "/cut", "/unscripted"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(download(path));
  }
}

// The API reply limit does not apply to downloads: one byte over it comes back whole, while one
// byte over MAX_DOWNLOAD_BYTES gives nullopt.
TEST_F(DownloadBytes, TakesAFilePastTheApiLimitAndRefusesOnePastTheDownloadLimit) {
  remote::testing::Reply large{200, "", "application/pdf"};
  large.streamed = remote::testing::Reply::Streamed{remote::MAX_API_REPLY_BYTES + 1, 'x'};
  service->on("GET", "/large", large);
  // A length past the limit is refused from the head alone, before any of the body is read.
  remote::testing::Reply huge = large;
  huge.streamed->size = remote::MAX_DOWNLOAD_BYTES + 1;
  service->on("GET", "/huge", huge);
  auto bytes = download("/large");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), remote::MAX_API_REPLY_BYTES + 1);
  EXPECT_FALSE(download("/huge"));
}

// The started program against the test service: service files are links below its origin.
class FileLinks : public remote::testing::RemoteTest {
 protected:
  // The gate is opened only if the base setup had no fatal failure, so the tasks that file_save_as
  // posts can run.
  void SetUp() override {
    RemoteTest::SetUp();
    if (HasFatalFailure()) return;
    t.runtime().open_gate();
  }

  std::string link(std::string_view path) { return service->origin() + std::string(path); }
  // Service-file copies go into the files folder below the app's local folder.
  std::string files_dir() { return t.local_file("files"); }
  void serve(const std::string& path, std::string body) {
    remote::testing::Reply reply;
    reply.body = std::move(body);
    reply.content_type = "application/octet-stream";
    service->on("GET", path, reply);
  }
  // Each toast is a recorded call such as "toasts.show MIRVAL|Saved: a.pdf|…", and tests match its
  // prefix up to the text.
  std::vector<std::string> toasts() { return recorder().calls_starting("toasts.show"); }
  // Waits (pumping the UI queue) until `n` toasts were shown.
  bool until_toasts(std::size_t n) {
    // The same bounded loop as the fixture's pump_until: it yields when a pump ran nothing, so
    // worker threads can post their results.
    for (int i = 0; i < 2000000; ++i) {
      if (toasts().size() >= n) return true;
      if (t.pump() == 0) std::this_thread::yield();
    }
    return toasts().size() >= n;
  }
  mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // lstat reports a symlink itself rather than its target, and the mask keeps the permission,
    // setuid, setgid and sticky bits but drops the file type.
    return st.st_mode & 07777;
  }
};

// On a 404 the files folder is never created and the opener is never called.
TEST_F(FileLinks, MissingFileCreatesNothing) {
  remote::testing::Reply missing;
  missing.status = 404;
  service->on("GET", "/api/files/c1/report.pdf", missing);
  auto result = open_file_link(app(), link("/api/files/c1/report.pdf"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "download failed");
  EXPECT_FALSE(path_exists(files_dir()));
  EXPECT_TRUE(recorder().calls_starting("opener.").empty());
}

TEST_F(FileLinks, OpensTheCopyInFilesAndReplacesItTheNextTime) {
  // The service sees the path decoded.
  serve("/api/files/c1/report?.pdf", "first");
  auto first = open_file_link(app(), link("/api/files/c1/report%3F.pdf"));
  ASSERT_TRUE(first) << first.error().message;
  const std::string copy = files_dir() + "/report.pdf";
  EXPECT_EQ(read_test_file(copy), "first");
  EXPECT_EQ(recorder().calls_starting("opener."),
            (std::vector<std::string>{"opener.open_path " + copy}));
  // The copy is a document, not a program.
  EXPECT_EQ(mode_of(copy) & 0111, 0u);

  // Serving new content at the same path and opening again overwrites the copy and calls the
  // opener a second time.
  serve("/api/files/c1/report?.pdf", "second");
  ASSERT_TRUE(open_file_link(app(), link("/api/files/c1/report%3F.pdf")));
  EXPECT_EQ(read_test_file(copy), "second");
  EXPECT_EQ(recorder().calls_starting("opener.").size(), 2u);
  // The session token never goes with a file download.
  const auto sent = service->requests_to("/api/files/c1/report?.pdf");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) EXPECT_FALSE(r.header("Authorization"));
}

// The files folder already holds an executable tool.sh and a notes.txt symlink to a file outside
// it; opening links with those names must replace each entry rather than write through it.
TEST_F(FileLinks, ReplacesAnExecutableOrALinkInsteadOfWritingThroughIt) {
  ASSERT_TRUE(create_dirs(files_dir()));
  const std::string planted = files_dir() + "/tool.sh";
  ASSERT_TRUE(write_file(planted, "old", 0755));
  const std::string outside = t.local_file("outside.txt");
  ASSERT_TRUE(write_file(outside, "keep"));
  ASSERT_EQ(::symlink(outside.c_str(), (files_dir() + "/notes.txt").c_str()), 0);
  serve("/api/files/c1/tool.sh", "#!/bin/sh\necho hi\n");
  serve("/api/files/c1/notes.txt", "new notes");

  ASSERT_TRUE(open_file_link(app(), link("/api/files/c1/tool.sh")));
  EXPECT_EQ(read_test_file(planted), "#!/bin/sh\necho hi\n");
  // The new copy loses the executable bits that the old file had.
  EXPECT_EQ(mode_of(planted) & 0111, 0u);

  ASSERT_TRUE(open_file_link(app(), link("/api/files/c1/notes.txt")));
  // The symlink's target keeps its text, and notes.txt becomes a regular file with the new
  // content.
  EXPECT_EQ(read_test_file(outside), "keep");
  EXPECT_EQ(read_test_file(files_dir() + "/notes.txt"), "new notes");
  struct stat st {};
  ASSERT_EQ(::lstat((files_dir() + "/notes.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(FileLinks, OpenErrorsAreTheirOwnTexts) {
  struct Case {
    const char* name;
    std::string url;
    std::string want;
  };
  // A string that does not parse gives parse_url's own message. A URL without a file part, on
  // another host or naming an HTML page gives "not a file link". A path the service has no reply
  // for gives "download failed".
  const Case cases[] = {
      {"NotAUrl", "not a url", std::string(parse_url("not a url").error().message)},
      {"NotAFileLink", link("/api/files/c1"), "not a file link"},
      {"OtherHost", "https://mirval.localhost/api/files/c1/a.pdf", "not a file link"},
      {"HtmlPage", link("/api/files/c1/page.html"), "not a file link"},
      {"Unscripted", link("/api/files/c1/none.pdf"), "download failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = open_file_link(app(), c.url);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.want);
  }
  // None of these failures reaches the opener, whichever step failed.
  EXPECT_TRUE(recorder().calls_starting("opener.").empty());
}

TEST_F(FileLinks, OpenerFailureIsTheError) {
  serve("/api/files/c1/a.pdf", "pdf");
  // The opener's failure message becomes the error, yet the downloaded copy stays on disk.
  recorder().fail("opener.open_path", "no application handles this file");
  auto result = open_file_link(app(), link("/api/files/c1/a.pdf"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no application handles this file");
  EXPECT_EQ(read_test_file(files_dir() + "/a.pdf"), "pdf");
}

TEST_F(FileLinks, UnwritableFolderIsTheSystemsError) {
  serve("/api/files/c1/a.pdf", "pdf");
  // "files" cannot be made where a file holds its name.
  ASSERT_TRUE(write_file(files_dir(), "not a folder"));
  auto result = open_file_link(app(), link("/api/files/c1/a.pdf"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(ends_with(result.error().message, ")")) << result.error().message;
  EXPECT_NE(result.error().message.find("(os error "), std::string::npos);
}

TEST_F(FileLinks, ConversationMenuEntryDropsItsOutcome) {
  serve("/api/files/c1/a.pdf", "pdf");
  // Called with a FileLink and the result unused, as a menu entry does. Only the file on disk
  // shows the outcome, and b.pdf, which has no reply, gives neither a toast nor a notice.
  open_file_link(app(), FileLink{"a.pdf", link("/api/files/c1/a.pdf")});
  EXPECT_EQ(read_test_file(files_dir() + "/a.pdf"), "pdf");
  // A failure tells nobody.
  open_file_link(app(), FileLink{"b.pdf", link("/api/files/c1/b.pdf")});
  EXPECT_TRUE(toasts().empty());
  EXPECT_TRUE(notices().empty());
}

// file_save_as replies null at once; the dialog, the download and the toast come later from the UI
// queue, so the test waits for the toast before checking them.
TEST_F(FileLinks, SaveAsAnswersBeforeTheDialog) {
  serve("/api/files/c1/Q1 report.pdf", "pdf bytes");
  const std::string target = t.local_file("chosen/Q1 report.pdf");
  ASSERT_TRUE(create_dirs(t.local_file("chosen")));
  // The dialog must start in this downloads folder.
  t.platform().headless_folders().downloads_dir = t.local_file("Downloads");
  // Queues the path that the next save dialog will answer with.
  t.platform().headless_dialogs().answer_save(target);

  auto answer = file_save_as(app(), "main", link("/api/files/c1/Q1%20report.pdf"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, json(nullptr));
  // Nothing was asked yet: the dialog waits in the UI queue.
  EXPECT_TRUE(recorder().calls_starting("dialogs.save_file").empty());

  ASSERT_TRUE(until_toasts(1));
  auto dialogs = t.platform().headless_dialogs().save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  // The suggested name is the decoded last path segment, so %20 becomes a space.
  EXPECT_EQ(dialogs[0].suggested_name, "Q1 report.pdf");
  EXPECT_EQ(dialogs[0].start_folder, t.local_file("Downloads"));
  EXPECT_EQ(dialogs[0].parent_label, "main");
  EXPECT_EQ(read_test_file(target), "pdf bytes");
  EXPECT_EQ(mode_of(target) & 0111, 0u);
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_TRUE(starts_with(toasts()[0], "toasts.show MIRVAL|Saved: Q1 report.pdf|")) << toasts()[0];
}

TEST_F(FileLinks, SaveAsRefusesWhatIsNoServiceFile) {
  // A service URL with no file part and a URL on another host are both refused with "not a file
  // link".
  for (const std::string& url :
       {link("/api/files/c1"), std::string("https://example.com/a/b/c/d")}) {
    SCOPED_TRACE(url);
    auto answer = file_save_as(app(), "main", url);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "not a file link");
  }
  auto bad = file_save_as(app(), "main", "::");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, parse_url("::").error().message);
  // Runs the UI queue once, so any dialog that had been queued would be recorded before the check.
  t.pump();
  EXPECT_TRUE(recorder().calls_starting("dialogs.").empty());
}

TEST_F(FileLinks, CancelledDialogShowsNothing) {
  serve("/api/files/c1/a.pdf", "a");
  serve("/api/files/c1/b.pdf", "b");
  auto& dialogs = t.platform().headless_dialogs();
  // Answers are used in order: the first save's dialog is cancelled and the second gets b.pdf.
  dialogs.answer_save(std::nullopt);
  dialogs.answer_save(t.local_file("b.pdf"));
  ASSERT_TRUE(file_save_as(app(), "main", link("/api/files/c1/a.pdf")));
  ASSERT_TRUE(file_save_as(app(), "main", link("/api/files/c1/b.pdf")));
  // The second save's toast is the only one: the cancelled one neither downloaded nor told.
  ASSERT_TRUE(until_toasts(1));
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_TRUE(starts_with(toasts()[0], "toasts.show MIRVAL|Saved: b.pdf|"));
  // The cancelled save never requested its file.
  EXPECT_TRUE(service->requests_to("/api/files/c1/a.pdf").empty());
}

// Permission bits do not bind a privileged process; there the read-only file system of /proc
// stands in for a folder without write access.
std::string read_only_folder(const std::string& made) {
  // For root the fixed /proc path is returned and made is never created.
  if (::geteuid() == 0) return "/proc";
  EXPECT_TRUE(create_dirs(made));
  EXPECT_EQ(::chmod(made.c_str(), 0555), 0);
  return made;
}

// want_text is the toast text expected after "toasts.show MIRVAL|" and before the next "|".
struct SaveCase {
  const char* name;
  const char* language;
  bool writable;
  const char* want_text;
};

class SaveOutcome : public FileLinks, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOutcome, ToastInTheUiLanguage) {
  const auto& c = GetParam();
  app().context().language_preference.set(std::string(c.language));
  serve("/api/files/c1/plan.xlsx", "cells");
  const std::string folder =
      c.writable ? t.local_file("out") : read_only_folder(t.local_file("locked"));
  if (c.writable) {
    ASSERT_TRUE(create_dirs(folder));
  }
  t.platform().headless_dialogs().answer_save(folder + "/plan.xlsx");
  ASSERT_TRUE(file_save_as(app(), "main", link("/api/files/c1/plan.xlsx")));
  ASSERT_TRUE(until_toasts(1));
  EXPECT_TRUE(starts_with(toasts()[0], std::string("toasts.show MIRVAL|") + c.want_text + "|"))
      << toasts()[0];
  // The file exists only when the folder was writable.
  EXPECT_EQ(path_exists(folder + "/plan.xlsx"), c.writable);
}

// Success texts are checked for en, es and br, and failure texts for en, es and pt.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveOutcome,
    ::testing::Values(SaveCase{"English", "en", true, "Saved: plan.xlsx"},
                      SaveCase{"Spanish", "es", true, "Guardado: plan.xlsx"},
                      SaveCase{"Brazilian", "br", true, "Salvo: plan.xlsx"},
                      SaveCase{"EnglishReadOnly", "en", false, "Couldn't save: plan.xlsx"},
                      SaveCase{"SpanishReadOnly", "es", false, "No se pudo guardar: plan.xlsx"},
                      SaveCase{"PortugueseReadOnly", "pt", false,
                               "N\xC3\xA3o foi poss\xC3\xADvel guardar: plan.xlsx"}),
    [](const auto& info) { return std::string(info.param.name); });

// A saved file is the user's own: a new one gets what the umask allows any new file, and a
// file it replaces keeps its mode, so a private file never becomes readable by others.
TEST_F(FileLinks, SavedFilesFollowTheUmaskAndKeepAReplacedFilesMode) {
  serve("/api/files/c1/plan.xlsx", "cells");
  ASSERT_TRUE(create_dirs(t.local_file("out")));
  const std::string private_file = t.local_file("out/private.xlsx");
  ASSERT_TRUE(write_file(private_file, "mine", 0600));
  // chmod sets the exact mode, whatever umask was in effect when write_file created the file.
  ASSERT_EQ(::chmod(private_file.c_str(), 0600), 0);
  const std::string shared_file = t.local_file("out/shared.xlsx");
  ASSERT_TRUE(write_file(shared_file, "ours", 0664));
  ASSERT_EQ(::chmod(shared_file.c_str(), 0664), 0);
  struct Case {
    const char* name;
    mode_t umask;
    std::string path;
    mode_t want;
  };
  // A new file gets 0666 with the umask removed, for example 0666 & ~027 = 0640. A replaced file
  // keeps its mode whatever the umask, as the 022 and 077 rows show.
  const Case cases[] = {
      {"new_with_a_private_umask", 077, t.local_file("out/new-private.xlsx"), 0600},
      {"new_with_a_group_umask", 027, t.local_file("out/new-group.xlsx"), 0640},
      {"new_with_an_open_umask", 002, t.local_file("out/new-open.xlsx"), 0664},
      {"replaces_a_private_file", 022, private_file, 0600},
      {"replaces_a_group_writable_file", 077, shared_file, 0664},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The umask is process-wide and the file is written while until_toasts pumps, so it stays set
    // until the toast arrives and is restored before any assertion can end the test.
    const mode_t old_umask = ::umask(c.umask);
    t.platform().headless_dialogs().answer_save(c.path);
    ASSERT_TRUE(file_save_as(app(), "main", link("/api/files/c1/plan.xlsx")));
    // shown counts every toast so far, so each case waits for its own toast.
    const bool done = until_toasts(++shown);
    ::umask(old_umask);
    ASSERT_TRUE(done);
    EXPECT_TRUE(starts_with(toasts().back(), "toasts.show MIRVAL|Saved: ")) << toasts().back();
    EXPECT_EQ(read_test_file(c.path), "cells");
    EXPECT_EQ(mode_of(c.path), c.want);
  }
}

// The service has no reply for gone.pdf, so the download fails; the toast says the file could not
// be saved and nothing is written at the chosen path.
TEST_F(FileLinks, FailedDownloadSaysCouldNotSave) {
  const std::string target = t.local_file("gone.pdf");
  t.platform().headless_dialogs().answer_save(target);
  ASSERT_TRUE(file_save_as(app(), "main", link("/api/files/c1/gone.pdf")));
  ASSERT_TRUE(until_toasts(1));
  EXPECT_TRUE(starts_with(toasts()[0], "toasts.show MIRVAL|Couldn't save: gone.pdf|"));
  EXPECT_FALSE(path_exists(target));
}

}  // namespace
}  // namespace mirval::native
