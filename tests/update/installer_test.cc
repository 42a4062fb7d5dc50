#include "update/installer.h"

#include <gtest/gtest.h>

#include "platform/minisign.h"
#include "remote/http_client.h"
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
        NameCase{"PlainDeb", "https://cdn.example/dl/mirval_1.3.0_amd64.deb",
                 "mirval_1.3.0_amd64.deb"},
        NameCase{"QueryAfterName", "https://cdn.example/dl/mirval.deb?sig=ab", "MIRVAL-update.deb"},
        NameCase{"UpperCaseExtension", "https://cdn.example/dl/MIRVAL.DEB", "MIRVAL-update.deb"},
        NameCase{"NoExtension", "https://cdn.example/dl/latest", "MIRVAL-update.deb"},
        NameCase{"OtherExtension", "https://cdn.example/dl/MIRVAL.exe", "MIRVAL-update.deb"},
        NameCase{"EndsWithSlash", "https://cdn.example/dl/", "MIRVAL-update.deb"},
        NameCase{"Backslash", "https://cdn.example/dl/..\\..\\evil.deb", "MIRVAL-update.deb"},
        NameCase{"Colon", "https://cdn.example/dl/C:evil.deb", "MIRVAL-update.deb"},
        NameCase{"NameInTheQuery", "https://cdn.example/get?file=/setup.deb", "setup.deb"},
        NameCase{"NoSlash", "setup.deb", "setup.deb"}, NameCase{"Empty", "", "MIRVAL-update.deb"}),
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

// The package download with the headless verifier and package manager standing in.
class InstallerRun : public UpdateTest {
 protected:
  // A view literal keeps the embedded NUL in its length.
  static constexpr std::string_view BYTES = "!<arch>\n\0debian-binary package body"sv;
  static constexpr std::string_view SIGNATURE = "untrusted comment: signature\n...\n";

  InstallerRun() {
    url = service->origin() + "/dl/mirval_1.3.0_amd64.deb";
    path = t.local_file("mirval_1.3.0_amd64.deb");
    platform().headless_verifier().set_check([this](const std::string& checked,
                                                    std::string_view signature,
                                                    std::string_view key) -> Result<void> {
      mode_at_verify = file_mode(checked);
      bytes_at_verify = read_or_empty(checked);
      signature_at_verify = std::string(signature);
      key_at_verify = std::string(key);
      return verdict;
    });
    platform().headless_store().set_package_observer(
        [this](const std::string& package) { bytes_at_install = read_or_empty(package); });
    serve_signature(Reply{200, std::string(SIGNATURE), "text/plain"});
    open_window("update");
  }

  void serve(Reply reply) { service->on("GET", "/dl/mirval_1.3.0_amd64.deb", std::move(reply)); }
  void serve_signature(Reply reply) {
    service->on("GET", "/dl/mirval_1.3.0_amd64.deb.minisig", std::move(reply));
  }

  // Runs the download and then the UI work it posted.
  void run(const std::string& store_url) {
    download_and_install_update(app(), url, store_url);
    t.pump();
  }

  std::vector<std::string> outcome_calls() {
    std::vector<std::string> out;
    for (const auto& call : recorder().calls()) {
      for (const char* prefix :
           {"installer.", "store.", "process.", "opener.", "app.exit", "windows.close"}) {
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
      }
    }
    return out;
  }

  std::string url;
  std::string path;
  Result<void> verdict;
  std::optional<mode_t> mode_at_verify;
  std::string bytes_at_verify;
  std::string signature_at_verify;
  std::string key_at_verify;
  std::string bytes_at_install;
};

TEST_F(InstallerRun, AVerifiedPackageGoesToThePackageManagerAndTheWindowCloses) {
  const std::string body(BYTES);
  serve(Reply{200, body, "application/octet-stream"});
  run("https://store.example/mirval");

  EXPECT_EQ(outcome_calls(), (std::vector<std::string>{"installer.verify " + path,
                                                       "store.install_package_file " + path,
                                                       "windows.close update"}));
  EXPECT_FALSE(window_open("update"));
  // The program goes on running the version it is until it starts again.
  EXPECT_EQ(platform().loop().exit_code(), std::nullopt);
  // Checked as downloaded, against the signature beside it and the publisher's key.
  EXPECT_EQ(bytes_at_verify, body);
  EXPECT_EQ(bytes_at_install, body);
  EXPECT_EQ(signature_at_verify, SIGNATURE);
  EXPECT_EQ(key_at_verify, service_config(app()).update_key);
  EXPECT_FALSE(key_at_verify.empty());
  EXPECT_EQ(mode_at_verify, mode_t{0600});
  // Once installed, the package file is of no more use.
  EXPECT_FALSE(path_exists(path));
  EXPECT_EQ(update_log(), log_line("package install finished"));

  for (const std::string target :
       {"/dl/mirval_1.3.0_amd64.deb", "/dl/mirval_1.3.0_amd64.deb.minisig"}) {
    SCOPED_TRACE(target);
    auto sent = service->requests_to(target);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("User-Agent"), "MirvalDesktop/1.2.53");
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(sent[0].header("X-Mirval-App"), std::nullopt);
    EXPECT_EQ(sent[0].header("X-Mirval-App-Version"), std::nullopt);
  }
}

TEST_F(InstallerRun, AnInstallerLargerThanAnApiReplyIsTakenWhole) {
  Reply large{200, "!<arch>", "application/octet-stream"};
  large.streamed = Reply::Streamed{remote::MAX_API_REPLY_BYTES, 'x'};
  serve(large);
  run("");
  EXPECT_EQ(bytes_at_verify.size(), remote::MAX_API_REPLY_BYTES + 7);
  EXPECT_EQ(calls("store.install_package_file").size(), 1u);
}

TEST_F(InstallerRun, AnExistingFileOfThatNameIsReplaced) {
  write_test_file(path, "an older package that is longer than the new one");
  serve(Reply{200, "!<arch> new", "application/octet-stream"});
  run("");
  EXPECT_EQ(bytes_at_verify, "!<arch> new");
}

TEST_F(InstallerRun, ANameThatIsNotPlainIsSavedUnderTheDefault) {
  url = service->origin() + "/dl/mirval.deb?sig=1";
  service->on("GET", "/dl/mirval.deb", Reply{200, "!<arch>", "application/octet-stream"});
  run("");
  EXPECT_EQ(calls("installer.verify"),
            std::vector<std::string>{"installer.verify " + t.local_file("MIRVAL-update.deb")});
}

TEST_F(InstallerRun, AMissingFolderIsCreated) {
  platform().headless_folders().local = t.local_dir() + "-fresh";
  path = t.local_dir() + "-fresh/com.mirval.desktop/mirval_1.3.0_amd64.deb";
  serve(Reply{200, "!<arch>", "application/octet-stream"});
  run("");
  EXPECT_EQ(calls("installer.verify"), std::vector<std::string>{"installer.verify " + path});
}

struct FallbackCase {
  const char* name;
  Reply reply;
  // The signature file's answer; none for the usual one.
  std::optional<Reply> signature;
  // Whether the signature check says no, and whether the package manager does.
  bool rejected;
  bool install_fails;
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

Reply package() { return Reply{200, "!<arch>", "application/octet-stream"}; }

TEST_P(InstallerFallback, OpensTheBrowserAndClosesTheWindow) {
  const auto& c = GetParam();
  serve(c.reply);
  if (c.signature) serve_signature(*c.signature);
  if (c.rejected) verdict = Error("signed by another key");
  if (c.install_fails) recorder().fail("store.install_package_file", "not authorized");

  run(c.store_url);

  const std::string opened = std::string(c.want_opened) == "{url}" ? url : c.want_opened;
  auto got = outcome_calls();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2], "opener.open_url " + opened);
  EXPECT_EQ(got.back(), "windows.close update");
  EXPECT_FALSE(window_open("update"));
  EXPECT_EQ(calls("store.install_package_file").size(), c.install_fails ? 1u : 0u);
  EXPECT_TRUE(calls("app.exit").empty());
  // Nothing that failed is left behind to be installed later.
  EXPECT_FALSE(path_exists(path));
  EXPECT_TRUE(platform().headless_dialogs().messages().empty());
  EXPECT_EQ(update_log(),
            c.install_fails ? log_line("package install failed: not authorized") : "");
}

// An installer whose announced size is past the download limit: refused before its body.
Reply too_large() {
  Reply reply{200, "!<arch>", "application/octet-stream"};
  reply.streamed = Reply::Streamed{remote::MAX_DOWNLOAD_BYTES, 'x'};
  return reply;
}

// A signature file far larger than any signature.
Reply huge_signature() {
  Reply reply{200, "untrusted comment: ", "text/plain"};
  reply.streamed = Reply::Streamed{platform::MAX_MINISIGN_SIGNATURE_BYTES, 'x'};
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InstallerFallback,
    ::testing::Values(FallbackCase{"NotFound", Reply{404, "{}"}, std::nullopt, false, false,
                                   "https://store.example/mirval", "https://store.example/mirval"},
                      FallbackCase{"NotFoundWithoutStorePage", Reply{404, "{}"}, std::nullopt,
                                   false, false, "", "{url}"},
                      FallbackCase{"ServerError", Reply{500, "!<arch>", "application/octet-stream"},
                                   std::nullopt, false, false, "", "{url}"},
                      FallbackCase{"ReadFailure", mid_body(), std::nullopt, false, false,
                                   "https://store.example/mirval", "https://store.example/mirval"},
                      FallbackCase{"LargerThanTheDownloadLimit", too_large(), std::nullopt, false,
                                   false, "https://store.example/mirval",
                                   "https://store.example/mirval"},
                      FallbackCase{"NoSignature", package(), Reply{404, "{}"}, false, false,
                                   "https://store.example/mirval", "https://store.example/mirval"},
                      FallbackCase{"SignatureFileTooLarge", package(), huge_signature(), false,
                                   false, "", "{url}"},
                      FallbackCase{"SignatureRejected", package(), std::nullopt, true, false,
                                   "https://store.example/mirval", "https://store.example/mirval"},
                      FallbackCase{"SignatureRejectedWithoutStorePage", package(), std::nullopt,
                                   true, false, "", "{url}"},
                      FallbackCase{"PackageManagerRefuses", package(), std::nullopt, false, true,
                                   "https://store.example/mirval", "https://store.example/mirval"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerRun, AFileThatCannotBeWrittenFallsBack) {
  // A folder where the file would go cannot be replaced by a file.
  ASSERT_TRUE(create_dirs(path + "/inside"));
  serve(package());
  run("https://store.example/mirval");
  EXPECT_EQ(calls("opener."),
            std::vector<std::string>{"opener.open_url https://store.example/mirval"});
  EXPECT_TRUE(calls("installer.").empty());
  EXPECT_FALSE(window_open("update"));
}

// Where no installer can pass the check (the headless backend without a planned answer, as the
// shipped binary runs on it), nothing is downloaded: the browser opens at once.
TEST_F(UpdateTest, WithoutAPossibleCheckTheBrowserOpensAtOnce) {
  const std::string url = service->origin() + "/dl/mirval_1.3.0_amd64.deb";
  service->on("GET", "/dl/mirval_1.3.0_amd64.deb",
              Reply{200, "!<arch>", "application/octet-stream"});
  EXPECT_FALSE(platform().headless_verifier().can_pass());
  for (const char* store_url : {"https://store.example/mirval", ""}) {
    SCOPED_TRACE(store_url);
    open_window("update");
    recorder().clear();
    download_and_install_update(app(), url, store_url);
    t.pump();
    EXPECT_EQ(
        calls("opener."),
        std::vector<std::string>{"opener.open_url " + (*store_url ? std::string(store_url) : url)});
    EXPECT_TRUE(calls("store.").empty());
    EXPECT_FALSE(window_open("update"));
  }
  EXPECT_TRUE(service->requests_to("/dl/mirval_1.3.0_amd64.deb").empty());
  EXPECT_FALSE(path_exists(t.local_file("mirval_1.3.0_amd64.deb")));
  // Asked directly, the check refuses.
  EXPECT_FALSE(platform().headless_verifier().verify(t.local_file("x.deb"), "sig", "key"));
}

}  // namespace
}  // namespace mirval::update
