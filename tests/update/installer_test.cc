#include "update/installer.h"

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace mirval::update {
namespace {

using namespace testing;
using namespace std::string_view_literals;

struct NameCase {
  const char* name;
  const char* url;
  const char* want;
};

class InstallerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(InstallerName, ComesFromTheUrlOnlyWhenPlain) {
  EXPECT_EQ(installer_file_name(GetParam().url), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, InstallerName,
    ::testing::Values(
        NameCase{"PlainExe", "https://cdn.example/dl/MIRVAL-1.3.0.exe", "MIRVAL-1.3.0.exe"},
        NameCase{"QueryAfterName", "https://cdn.example/dl/MIRVAL.exe?sig=ab", "MIRVAL-update.exe"},
        NameCase{"UpperCaseExtension", "https://cdn.example/dl/MIRVAL.EXE", "MIRVAL-update.exe"},
        NameCase{"NoExtension", "https://cdn.example/dl/latest", "MIRVAL-update.exe"},
        NameCase{"OtherExtension", "https://cdn.example/dl/MIRVAL.msi", "MIRVAL-update.exe"},
        NameCase{"EndsWithSlash", "https://cdn.example/dl/", "MIRVAL-update.exe"},
        NameCase{"Backslash", "https://cdn.example/dl/..\\..\\evil.exe", "MIRVAL-update.exe"},
        NameCase{"Colon", "https://cdn.example/dl/C:evil.exe", "MIRVAL-update.exe"},
        NameCase{"NameInTheQuery", "https://cdn.example/get?file=/setup.exe", "setup.exe"},
        NameCase{"NoSlash", "setup.exe", "setup.exe"}, NameCase{"Empty", "", "MIRVAL-update.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* name;
  const char* url;
  std::vector<std::string> want;
};

class OpenUpdateUrl : public UpdateTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenUpdateUrl, HandsOnlyWebAddressesToTheBrowser) {
  open_update_url(app(), GetParam().url);
  EXPECT_EQ(calls("opener."), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpenUpdateUrl,
    ::testing::Values(
        OpenCase{"Https",
                 "https://store.example/mirval",
                 {"opener.open_url https://store.example/mirval"}},
        OpenCase{"Http", "http://dl.example/mirval", {"opener.open_url http://dl.example/mirval"}},
        OpenCase{"Script", "javascript:alert(1)", {}}, OpenCase{"File", "file:///etc/passwd", {}},
        OpenCase{"OtherScheme", "ms-windows-store://pdp/?productid=9X", {}},
        OpenCase{"Relative", "/download", {}}, OpenCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AFailingOpenerIsIgnored) {
  recorder().fail("opener.open_url", "no browser");
  open_update_url(app(), "https://store.example/mirval");
  EXPECT_EQ(calls("opener.").size(), 1u);
}

// The installer download with the headless verifier and launcher standing in.
class InstallerRun : public UpdateTest {
 protected:
  // A view literal keeps the embedded NUL in its length.
  static constexpr std::string_view BYTES = "MZ\x90\0\x03 installer body"sv;

  InstallerRun() {
    url = service->origin() + "/dl/MIRVAL-1.3.0.exe";
    path = t.local_file("MIRVAL-1.3.0.exe");
    platform().headless_verifier().set_check([this](const std::string& checked) -> Result<void> {
      mode_at_verify = file_mode(checked);
      bytes_at_verify = read_or_empty(checked);
      return verdict;
    });
    platform().headless_launcher().set_observer(
        [this](const std::string& program) { mode_at_spawn = file_mode(program); });
  }

  void serve(Reply reply) { service->on("GET", "/dl/MIRVAL-1.3.0.exe", std::move(reply)); }

  // Runs the download and then the UI work it posted.
  void run(const std::string& store_url) {
    download_and_run_installer(app(), url, store_url);
    t.pump();
  }

  std::vector<std::string> outcome_calls() {
    std::vector<std::string> out;
    for (const auto& call : recorder().calls()) {
      for (const char* prefix : {"installer.", "process.", "opener.", "app.exit"}) {
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
      }
    }
    return out;
  }

  std::string url;
  std::string path;
  Result<void> verdict;
  std::optional<mode_t> mode_at_verify;
  std::optional<mode_t> mode_at_spawn;
  std::string bytes_at_verify;
};

TEST_F(InstallerRun, AVerifiedInstallerStartsAndTheProgramEnds) {
  const std::string body(BYTES);
  serve(Reply{200, body, "application/octet-stream"});
  run("https://store.example/mirval");

  EXPECT_EQ(outcome_calls(),
            (std::vector<std::string>{"installer.verify " + path + " MIRVAL",
                                      "process.spawn " + path + " /S /R", "app.exit 0"}));
  EXPECT_EQ(platform().loop().exit_code(), 0);
  // Checked as downloaded and not executable; executable only once it passed.
  EXPECT_EQ(bytes_at_verify, body);
  EXPECT_EQ(mode_at_verify, mode_t{0600});
  EXPECT_EQ(mode_at_spawn, mode_t{0700});

  auto sent = service->requests_to("/dl/MIRVAL-1.3.0.exe");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("User-Agent"), "MirvalDesktop/1.2.53");
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(sent[0].header("X-Mirval-App"), std::nullopt);
  EXPECT_EQ(sent[0].header("X-Mirval-App-Version"), std::nullopt);
}

TEST_F(InstallerRun, AnInstallerLargerThanAnApiReplyIsTakenWhole) {
  Reply large{200, "MZ", "application/octet-stream"};
  large.streamed = Reply::Streamed{remote::MAX_API_REPLY_BYTES, 'x'};
  serve(large);
  run("");
  EXPECT_EQ(bytes_at_verify.size(), remote::MAX_API_REPLY_BYTES + 2);
  EXPECT_EQ(calls("process.spawn").size(), 1u);
}

TEST_F(InstallerRun, AnExistingFileOfThatNameIsReplaced) {
  write_test_file(path, "an older installer that is longer than the new one");
  serve(Reply{200, "MZ new", "application/octet-stream"});
  run("");
  EXPECT_EQ(bytes_at_verify, "MZ new");
}

TEST_F(InstallerRun, ANameThatIsNotPlainIsSavedUnderTheDefault) {
  url = service->origin() + "/dl/MIRVAL.exe?sig=1";
  service->on("GET", "/dl/MIRVAL.exe", Reply{200, "MZ", "application/octet-stream"});
  run("");
  EXPECT_EQ(calls("installer.verify"),
            std::vector<std::string>{"installer.verify " + t.local_file("MIRVAL-update.exe") +
                                     " MIRVAL"});
}

TEST_F(InstallerRun, AMissingFolderIsCreated) {
  platform().headless_folders().local = t.local_dir() + "-fresh";
  path = t.local_dir() + "-fresh/com.mirval.desktop/MIRVAL-1.3.0.exe";
  serve(Reply{200, "MZ", "application/octet-stream"});
  run("");
  EXPECT_EQ(calls("installer.verify"),
            std::vector<std::string>{"installer.verify " + path + " MIRVAL"});
}

struct FallbackCase {
  const char* name;
  Reply reply;
  // Whether the signature check says no.
  bool rejected;
  const char* store_url;
  const char* want_opened;  // "{url}" for the installer address
};

class InstallerFallback : public InstallerRun,
                          public ::testing::WithParamInterface<FallbackCase> {};

Reply mid_body() {
  Reply reply{200, std::string(4096, 'x'), "application/octet-stream"};
  reply.drop = Drop::MidBody;
  return reply;
}

TEST_P(InstallerFallback, OpensTheBrowserAndKeepsRunning) {
  const auto& c = GetParam();
  serve(c.reply);
  if (c.rejected) verdict = Error("not signed by MIRVAL");

  run(c.store_url);

  const std::string opened = std::string(c.want_opened) == "{url}" ? url : c.want_opened;
  auto got = outcome_calls();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "opener.open_url " + opened);
  EXPECT_TRUE(calls("process.").empty());
  EXPECT_TRUE(calls("app.exit").empty());
  EXPECT_EQ(calls("installer.verify").size(), c.rejected ? 1u : 0u);
  // Nothing that failed is left behind to be started later.
  EXPECT_FALSE(path_exists(path));
  EXPECT_TRUE(platform().headless_dialogs().messages().empty());
  EXPECT_EQ(update_log(), "");
}

// An installer whose announced size is past the download limit: refused before its body.
Reply too_large() {
  Reply reply{200, "MZ", "application/octet-stream"};
  reply.streamed = Reply::Streamed{remote::MAX_DOWNLOAD_BYTES, 'x'};
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InstallerFallback,
    ::testing::Values(
        FallbackCase{"NotFound", Reply{404, "{}"}, false, "https://store.example/mirval",
                     "https://store.example/mirval"},
        FallbackCase{"NotFoundWithoutStorePage", Reply{404, "{}"}, false, "", "{url}"},
        FallbackCase{"ServerError", Reply{500, "MZ", "application/octet-stream"}, false, "",
                     "{url}"},
        FallbackCase{"ReadFailure", mid_body(), false, "https://store.example/mirval",
                     "https://store.example/mirval"},
        FallbackCase{"LargerThanTheDownloadLimit", too_large(), false,
                     "https://store.example/mirval", "https://store.example/mirval"},
        FallbackCase{"SignatureRejected", Reply{200, "MZ", "application/octet-stream"}, true,
                     "https://store.example/mirval", "https://store.example/mirval"},
        FallbackCase{"SignatureRejectedWithoutStorePage",
                     Reply{200, "MZ", "application/octet-stream"}, true, "", "{url}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerRun, AFileThatCannotBeWrittenFallsBack) {
  // A folder where the file would go cannot be replaced by a file.
  ASSERT_TRUE(create_dirs(path + "/inside"));
  serve(Reply{200, "MZ", "application/octet-stream"});
  run("https://store.example/mirval");
  EXPECT_EQ(calls("opener."),
            std::vector<std::string>{"opener.open_url https://store.example/mirval"});
  EXPECT_TRUE(calls("installer.").empty());
}

// A file that cannot be made executable after its check is not left behind, and the update goes
// through the browser as for any other failure.
TEST_F(InstallerRun, AFailedChmodFallsBackToTheBrowser) {
  serve(Reply{200, "MZ", "application/octet-stream"});
  // The file is gone by the time it would be made executable.
  platform().headless_verifier().set_check(
      [](const std::string& checked) -> Result<void> { return remove_file(checked); });
  run("https://store.example/mirval");
  EXPECT_EQ(outcome_calls(),
            (std::vector<std::string>{"installer.verify " + path + " MIRVAL",
                                      "opener.open_url https://store.example/mirval"}));
  EXPECT_EQ(platform().loop().exit_code(), std::nullopt);
}

// Where no installer can pass the check (the headless backend without a planned answer, as the
// shipped binary runs on it), nothing is downloaded: the browser opens at once.
TEST_F(UpdateTest, WithoutAPossibleCheckTheBrowserOpensAtOnce) {
  const std::string url = service->origin() + "/dl/MIRVAL-1.3.0.exe";
  service->on("GET", "/dl/MIRVAL-1.3.0.exe", Reply{200, "MZ", "application/octet-stream"});
  EXPECT_FALSE(platform().headless_verifier().can_pass());
  for (const char* store_url : {"https://store.example/mirval", ""}) {
    SCOPED_TRACE(store_url);
    recorder().clear();
    download_and_run_installer(app(), url, store_url);
    t.pump();
    EXPECT_EQ(
        calls("opener."),
        std::vector<std::string>{"opener.open_url " + (*store_url ? std::string(store_url) : url)});
    EXPECT_TRUE(calls("process.").empty());
    EXPECT_TRUE(calls("app.exit").empty());
  }
  EXPECT_TRUE(service->requests_to("/dl/MIRVAL-1.3.0.exe").empty());
  EXPECT_FALSE(path_exists(t.local_file("MIRVAL-1.3.0.exe")));
  // Asked directly, the check refuses.
  EXPECT_FALSE(platform().headless_verifier().verify(t.local_file("x.exe"), "MIRVAL"));
}

TEST_F(InstallerRun, AStartThatFailsLeavesTheProgramRunningQuietly) {
  serve(Reply{200, "MZ", "application/octet-stream"});
  recorder().fail("process.spawn", "Exec format error (os error 8)");
  run("https://store.example/mirval");
  EXPECT_EQ(calls("process.spawn"), std::vector<std::string>{"process.spawn " + path + " /S /R"});
  EXPECT_TRUE(calls("app.exit").empty());
  EXPECT_EQ(platform().loop().exit_code(), std::nullopt);
  EXPECT_TRUE(calls("opener.").empty());
  EXPECT_TRUE(platform().headless_dialogs().messages().empty());
}

}  // namespace
}  // namespace mirval::update
