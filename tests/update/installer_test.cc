/*
 * Tests the update installer against a local test service and the headless platform. It covers
 * file names and signature addresses derived from the offered URL, which addresses may go to the
 * browser, and the full path of download, verify, install and restart. InstallerRun builds a real
 * package with make_deb and serves it with its .minisig. It also plants a verifier callback that
 * records the file's mode, bytes, signature and key at the moment of checking. Each run calls
 * download_and_install_update and then pumps the UI work it posted. Assertions read the recorder's
 * calls, the dialogs shown, the update log and what is left on disk.
 */
#include "update/installer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/minisign.h"
#include "remote/http_client.h"
#include "update_fixture.h"

namespace mirval::update {
namespace {

using namespace testing;
using namespace std::string_view_literals;

// One URL and the file name installer_file_name must give for it; name becomes the test's suffix.
struct NameCase {
  const char* name;
  const char* url;
  const char* want;
};

class InstallerName : public ::testing::TestWithParam<NameCase> {};

// Read together, the rows take the text after the last slash, or the whole URL when there is none.
// That text is used only when it ends in lower-case .deb and holds no backslash or colon. For
// example, ...?file=/setup.deb gives setup.deb, but mirval.deb?sig=ab does not end in .deb and
// falls back to MIRVAL-update.deb.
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

// want lists the exact opener calls expected; an empty list means the browser is never asked.
struct OpenCase {
  const char* name;
  const char* url;
  std::vector<std::string> want;
};

// Runs on UpdateTest's app and recorder, so every open is seen as an opener call.
class OpenUpdateUrl : public UpdateTest, public ::testing::WithParamInterface<OpenCase> {};

// Only http and https addresses reach opener.open_url. Other schemes, relative paths and the empty
// string make no opener call at all.
TEST_P(OpenUpdateUrl, HandsOnlyWebAddressesToTheBrowser) {
  open_update_url(app(), GetParam().url);
  EXPECT_EQ(calls("opener."), GetParam().want);
}

// The OtherScheme row shows that a registered non-web scheme is refused just like javascript: and
// file:.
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

// want_signature is the .minisig address and want_signed_name is the decoded file name the
// signature must name. Both are empty when the input is not a URL.
struct SignatureUrlCase {
  const char* name;
  const char* url;
  const char* want_signature;
  const char* want_signed_name;
};

class SignatureAddress : public ::testing::TestWithParam<SignatureUrlCase> {};

// The suffix goes at the end of the path, ahead of any query, which is kept, while a fragment is
// dropped. The signed name is percent-decoded, so mirval%20desktop.deb is signed as "mirval
// desktop.deb".
TEST_P(SignatureAddress, AddsTheSuffixToThePath) {
  EXPECT_EQ(signature_url(GetParam().url), GetParam().want_signature);
  EXPECT_EQ(signed_file_name(GetParam().url), GetParam().want_signed_name);
}

// A bare file name gives two empty strings, so there is no address to fetch a signature from.
INSTANTIATE_TEST_SUITE_P(
    Urls, SignatureAddress,
    ::testing::Values(SignatureUrlCase{"Plain", "https://cdn.example/dl/mirval_1.3.0_amd64.deb",
                                       "https://cdn.example/dl/mirval_1.3.0_amd64.deb.minisig",
                                       "mirval_1.3.0_amd64.deb"},
                      SignatureUrlCase{"Query", "https://cdn.example/dl/mirval.deb?sig=ab&exp=1",
                                       "https://cdn.example/dl/mirval.deb.minisig?sig=ab&exp=1",
                                       "mirval.deb"},
                      SignatureUrlCase{"Fragment", "https://cdn.example/dl/mirval.deb#top",
                                       "https://cdn.example/dl/mirval.deb.minisig", "mirval.deb"},
                      SignatureUrlCase{"EncodedName", "https://cdn.example/dl/mirval%20desktop.deb",
                                       "https://cdn.example/dl/mirval%20desktop.deb.minisig",
                                       "mirval desktop.deb"},
                      SignatureUrlCase{"NotAUrl", "mirval.deb", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The recorder makes open_url fail. open_update_url must still return and make exactly one opener
// call, with no retry.
TEST_F(UpdateTest, AFailingOpenerIsIgnored) {
  recorder().fail("opener.open_url", "no browser");
  open_update_url(app(), "https://store.example/mirval");
  EXPECT_EQ(calls("opener.").size(), 1u);
}

// The package download with the headless verifier and package manager standing in; the
// package is a real one, made by dpkg-deb, and its fields are read by dpkg-deb.
class InstallerRun : public UpdateTest {
 protected:
  // The stub verifier never parses this text, only records it, so it just has to match
  // signature_at_verify.
  static constexpr std::string_view SIGNATURE = "untrusted comment: signature\n...\n";

  // Order matters here: arch must be known before make_deb builds for it. The verifier and install
  // observer must also be in place before any run so they capture each step.
  InstallerRun() {
    // The package is built for this machine's architecture, so the success path passes the
    // architecture test.
    arch = machine_arch();
    package = make_deb(t.local_dir() + "-debs", "mirval-desktop", "1.3.0", arch);
    offer.url = service->origin() + "/dl/mirval_1.3.0_amd64.deb";
    offer.version = "1.3.0";
    path = t.local_file("mirval_1.3.0_amd64.deb");
    // The default verdict names mirval_1.3.0_amd64.deb after file:, matching the signed name of
    // offer.url. Rows that replace it test the file-name check.
    verdict = std::string("timestamp:1780000000\tfile:mirval_1.3.0_amd64.deb\thashed");
    // Runs inside download_and_install_update and snapshots the file then, because a successful
    // run deletes the file before the test can look.
    platform().headless_verifier().set_check([this](const std::string& checked,
                                                    std::string_view signature,
                                                    std::string_view key) -> Result<std::string> {
      mode_at_verify = file_mode(checked);
      bytes_at_verify = read_or_empty(checked);
      signature_at_verify = std::string(signature);
      key_at_verify = std::string(key);
      return verdict;
    });
    // Captures the bytes handed to the package manager, so a test can prove the installed file is
    // the one that was verified.
    platform().headless_store().set_package_observer(
        [this](const std::string& file) { bytes_at_install = read_or_empty(file); });
    // Every run gets this signature unless a case serves another. The package itself is served
    // only when a test calls serve or serve_package.
    serve_signature(Reply{200, std::string(SIGNATURE), "text/plain"});
    // An open update window lets each test check that the outcome closes it.
    open_window("update");
  }

  void serve(Reply reply) { service->on("GET", "/dl/mirval_1.3.0_amd64.deb", std::move(reply)); }
  // Served with the Debian package content type; refusal rows serve octet-stream and still get as
  // far as reading fields.
  void serve_package() { serve(Reply{200, package, "application/vnd.debian.binary-package"}); }
  void serve_signature(Reply reply) {
    service->on("GET", "/dl/mirval_1.3.0_amd64.deb.minisig", std::move(reply));
  }

  // Runs the download and then the UI work it posted.
  void run(const std::string& store_url) {
    // store_url decides what the fallback paths open: the store page when given, otherwise the
    // installer URL itself.
    offer.store_url = store_url;
    download_and_install_update(app(), offer);
    // The installer posts its dialogs and window changes to the UI loop; without this pump none of
    // them would have happened yet when the test checks.
    t.pump();
  }

  // Keeps the recorder's calls in their original order, filtered to those that show what the run
  // did. No prefix is the start of another, so each call is kept at most once.
  std::vector<std::string> outcome_calls() {
    std::vector<std::string> out;
    for (const auto& call : recorder().calls()) {
      for (const char* prefix : {"installer.", "store.", "process.", "opener.", "app.exit",
                                 "windows.close", "dialogs."}) {
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
      }
    }
    return out;
  }
  std::vector<platform::MessageSpec> shown() { return platform().headless_dialogs().messages(); }

  std::string arch;
  std::string package;
  OfferedPackage offer;
  std::string path;
  // A Result, so cases can make the check fail with Error(...) as well as return a different
  // comment.
  Result<std::string> verdict = std::string();
  // Stays empty until the verifier runs, so a check that never happened shows as nullopt rather
  // than as some mode.
  std::optional<mode_t> mode_at_verify;
  std::string bytes_at_verify;
  std::string signature_at_verify;
  std::string key_at_verify;
  std::string bytes_at_install;
};

// Answer 1 picks the second button, Later.
TEST_F(InstallerRun, AVerifiedPackageIsInstalledAndARestartOffered) {
  serve_package();
  platform().headless_dialogs().answer_message(1);
  run("https://store.example/mirval");

  // The expected order puts verify strictly before install, then the message, then the window
  // closing.
  EXPECT_EQ(outcome_calls(),
            (std::vector<std::string>{
                "installer.verify " + path, "store.install_package_file " + path,
                "dialogs.message MIRVAL MIRVAL 1.3.0 is installed. Restart to finish.",
                "windows.close update"}));
  // Success shows one message with two buttons, parented on the update window, which is then
  // closed.
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].buttons, (std::vector<std::string>{"Restart now", "Later"}));
  EXPECT_EQ(shown()[0].parent_label, "update");
  EXPECT_FALSE(window_open("update"));
  // "Later": the program goes on running the version it is until it starts again.
  EXPECT_EQ(platform().loop().exit_code(), std::nullopt);
  EXPECT_FALSE(app().context().restart_requested.load());
  // Checked as downloaded, against the signature beside it and the publisher's key.
  EXPECT_EQ(bytes_at_verify, package);
  EXPECT_EQ(bytes_at_install, package);
  EXPECT_EQ(signature_at_verify, SIGNATURE);
  // The key handed to the check is the configured update key; the non-empty check keeps the
  // comparison meaningful.
  EXPECT_EQ(key_at_verify, service_config(app()).update_key);
  EXPECT_FALSE(key_at_verify.empty());
  // Mode 0600 at check time means only the owning user can read or write the file while it waits
  // to be installed.
  EXPECT_EQ(mode_at_verify, mode_t{0600});
  // Once installed, the package file is of no more use.
  EXPECT_FALSE(path_exists(path));
  // The finish is the only log line a successful run writes.
  EXPECT_EQ(update_log(), log_line("package install finished"));

  // Each file is fetched exactly once, with the app's User-Agent and without Authorization or
  // X-Mirval headers.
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

// Answer 0 is Restart now. After the extra pump the restart flag is set and the loop is asked to
// exit with code 0.
TEST_F(InstallerRun, RestartNowEndsTheProgramToStartItAgain) {
  serve_package();
  platform().headless_dialogs().answer_message(0);
  run("");
  t.pump();
  EXPECT_TRUE(app().context().restart_requested.load());
  EXPECT_EQ(platform().loop().exit_code(), 0);
}

// With ?token=abc on the package URL, the one signature request is still at the package path plus
// .minisig, and the install goes ahead.
TEST_F(InstallerRun, TheSignatureIsFetchedBesideThePathBeforeTheQuery) {
  offer.url = service->origin() + "/dl/mirval_1.3.0_amd64.deb?token=abc";
  serve_package();
  run("");
  auto sent = service->requests_to("/dl/mirval_1.3.0_amd64.deb.minisig");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(calls("store.install_package_file").size(), 1u);
}

// The old file is longer than the new package, so any tail left from it would show in
// bytes_at_verify. Equality proves the file was replaced, not written over in place.
TEST_F(InstallerRun, AnExistingFileOfThatNameIsReplaced) {
  write_test_file(path,
                  "an older package that is longer than the new one" + std::string(9000, 'x'));
  serve_package();
  run("");
  EXPECT_EQ(bytes_at_verify, package);
}

// A query after the name makes installer_file_name fall back, so the download is saved and
// verified as MIRVAL-update.deb in the same local folder.
TEST_F(InstallerRun, ANameThatIsNotPlainIsSavedUnderTheDefault) {
  offer.url = service->origin() + "/dl/mirval_1.3.0_amd64.deb?sig=1";
  serve_package();
  run("");
  EXPECT_EQ(calls("installer.verify"),
            std::vector<std::string>{"installer.verify " + t.local_file("MIRVAL-update.deb")});
}

// Points the local folder at a path that does not exist yet. The expected path shows the installer
// creates it plus a com.mirval.desktop folder inside it.
TEST_F(InstallerRun, AMissingFolderIsCreated) {
  platform().headless_folders().local = t.local_dir() + "-fresh";
  path = t.local_dir() + "-fresh/com.mirval.desktop/mirval_1.3.0_amd64.deb";
  serve_package();
  run("");
  EXPECT_EQ(calls("installer.verify"), std::vector<std::string>{"installer.verify " + path});
}

// A signed package that is not the update offered: each is refused before the package manager
// sees it, removed, logged, and the download page opens with the reason told.
struct RefusedCase {
  // Fields for make_deb (package, version, arch), the version the offer claims, an optional
  // verifier comment that replaces the default, and the reason that must appear in both log and
  // dialog.
  const char* name;
  const char* package;
  const char* version;
  // "{arch}" for this machine's.
  const char* arch;
  const char* offered;
  const char* comment;
  const char* want_reason;
};

class PackageRefused : public InstallerRun, public ::testing::WithParamInterface<RefusedCase> {};

// The stub passes the signature check, so each refusal comes from the package's own fields or from
// the comment. The same reason text must appear in the log line and in the error dialog.
TEST_P(PackageRefused, NeverReachesThePackageManager) {
  const auto& c = GetParam();
  const std::string want_arch = std::string(c.arch) == "{arch}" ? arch : c.arch;
  serve(Reply{200, make_deb(t.local_dir() + "-debs", c.package, c.version, want_arch),
              "application/octet-stream"});
  offer.version = c.offered;
  // An empty comment keeps the constructor's verdict, which names the right file.
  if (*c.comment) verdict = std::string(c.comment);

  run("https://store.example/mirval");

  std::string reason = c.want_reason;
  // Replaces each {arch} with this machine's architecture, e.g. "built for s390x, not {arch}"
  // becomes "... not amd64" on an amd64 machine.
  for (auto at = reason.find("{arch}"); at != std::string::npos; at = reason.find("{arch}"))
    reason.replace(at, 6, arch);
  // A refusal never reaches the package manager, leaves no file, and opens the store page without
  // asking.
  EXPECT_TRUE(calls("store.").empty());
  EXPECT_FALSE(path_exists(path));
  EXPECT_EQ(update_log(), log_line("package refused: " + reason));
  EXPECT_EQ(calls("opener."),
            std::vector<std::string>{"opener.open_url https://store.example/mirval"});
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].text, "The update could not be installed: " + reason +
                                 "\n\nThe download page is open in your browser.");
  EXPECT_EQ(shown()[0].kind, platform::MessageKind::Error);
  EXPECT_FALSE(window_open("update"));
}

// The running version is 1.2.53, so Downgrade and SameVersion fail the newer-than test whatever
// the offer claims. NotTheOfferedVersion is newer but not the one offered, all is refused like any
// other architecture, and a comment without file: counts as another file.
INSTANTIATE_TEST_SUITE_P(
    Packages, PackageRefused,
    ::testing::Values(
        RefusedCase{"Downgrade", "mirval-desktop", "1.2.10", "{arch}", "1.2.99", "",
                    "the package's version 1.2.10 is not newer than 1.2.53"},
        RefusedCase{"SameVersion", "mirval-desktop", "1.2.53", "{arch}", "1.2.53", "",
                    "the package's version 1.2.53 is not newer than 1.2.53"},
        RefusedCase{"NotTheOfferedVersion", "mirval-desktop", "1.3.1", "{arch}", "1.3.0", "",
                    "the package's version 1.3.1 is not the offered 1.3.0"},
        RefusedCase{"OtherName", "mirval-helper", "1.3.0", "{arch}", "1.3.0", "",
                    "the package is mirval-helper, not mirval-desktop"},
        RefusedCase{"OtherArchitecture", "mirval-desktop", "1.3.0", "s390x", "1.3.0", "",
                    "the package is built for s390x, not {arch}"},
        RefusedCase{"ArchitectureAll", "mirval-desktop", "1.3.0", "all", "1.3.0", "",
                    "the package is built for all, not {arch}"},
        RefusedCase{"SignedForAnotherFile", "mirval-desktop", "1.3.0", "{arch}", "1.3.0",
                    "timestamp:1780000000\tfile:mirval_1.2.10_amd64.deb\thashed",
                    "the signature was made for another file"},
        RefusedCase{"CommentNamingNoFile", "mirval-desktop", "1.3.0", "{arch}", "1.3.0",
                    "timestamp:1780000000", "the signature was made for another file"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FallbackCase {
  const char* name;
  // A status of 0 is the_package's marker for serving the real package built in the constructor.
  Reply reply;
  // The signature file's answer; none for the usual one.
  std::optional<Reply> signature;
  // Whether the signature check says no.
  bool rejected;
  const char* store_url;
  const char* want_opened;  // "{url}" for the installer address
  const char* want_reason;
};

class InstallerFallback : public InstallerRun,
                          public ::testing::WithParamInterface<FallbackCase> {};

// 4096 bytes of body with the connection cut partway, so the partial download must not remain.
Reply mid_body() {
  Reply reply{200, std::string(4096, 'x'), "application/octet-stream"};
  reply.drop = Drop::MidBody;
  return reply;
}

// Every row ends with the browser opened, a message and the window closed. The opener call is
// third from last because the dialog and the close follow it.
TEST_P(InstallerFallback, OpensTheDownloadPageAndSaysWhy) {
  const auto& c = GetParam();
  if (c.reply.status == 0) {
    serve_package();
  } else {
    serve(c.reply);
  }
  if (c.signature) serve_signature(*c.signature);
  // Error makes the verifier's Result fail; its text follows "the signature does not hold: " in
  // the reason.
  if (c.rejected) verdict = Error("signed by another key");

  run(c.store_url);

  // "{url}" stands for the offer's own URL, which is what opens when no store page was given.
  const std::string opened = std::string(c.want_opened) == "{url}" ? offer.url : c.want_opened;
  auto got = outcome_calls();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[got.size() - 3], "opener.open_url " + opened);
  EXPECT_EQ(got.back(), "windows.close update");
  EXPECT_FALSE(window_open("update"));
  // Whatever failed, the package manager is never called and the program does not exit.
  EXPECT_TRUE(calls("store.").empty());
  EXPECT_TRUE(calls("app.exit").empty());
  // Nothing that failed is left behind to be installed later, not even a part.
  EXPECT_FALSE(path_exists(path));
  // Any entry whose name contains .deb fails the test, not just the expected path.
  for (const auto& entry : std::filesystem::directory_iterator(t.local_dir()))
    EXPECT_EQ(entry.path().filename().string().find(".deb"), std::string::npos) << entry.path();
  ASSERT_EQ(shown().size(), 1u);
  // rfind(..., 0) == 0 checks that the text starts with the reason, leaving room for the wording
  // after it.
  EXPECT_EQ(
      shown()[0].text.rfind("The update could not be installed: " + std::string(c.want_reason), 0),
      0u)
      << shown()[0].text;
  // The log line starts with now_s in seconds, then "package refused: " and the reason.
  EXPECT_EQ(update_log().rfind(format_integer(now_s()) + " package refused: " + c.want_reason, 0),
            0u)
      << update_log();
}

// An installer whose announced size is past the package limit: refused before its body.
Reply too_large() {
  // The body is the 7 bytes of "!<arch>" followed by MAX_PACKAGE_BYTES of x, so the announced size
  // passes the limit by 7.
  Reply reply{200, "!<arch>", "application/octet-stream"};
  reply.streamed = Reply::Streamed{MAX_PACKAGE_BYTES, 'x'};
  return reply;
}

// A signature file far larger than any signature.
Reply huge_signature() {
  // The 19 bytes of "untrusted comment: " are followed by MAX_MINISIGN_SIGNATURE_BYTES of x,
  // putting the file just past the signature limit.
  Reply reply{200, "untrusted comment: ", "text/plain"};
  reply.streamed = Reply::Streamed{platform::MAX_MINISIGN_SIGNATURE_BYTES, 'x'};
  return reply;
}

// status 0 serves the real package.
Reply the_package() { return Reply{0, ""}; }

// Failures before the signature step report the HTTP status or the size limit. A missing or
// oversized signature file reads as no signature found, and a rejection carries the verifier's
// error. A file that passes but is no real package fails at reading; without a store_url the
// installer URL opens instead.
INSTANTIATE_TEST_SUITE_P(
    Failures, InstallerFallback,
    ::testing::Values(
        FallbackCase{"NotFound", Reply{404, "{}"}, std::nullopt, false,
                     "https://store.example/mirval", "https://store.example/mirval",
                     "the download failed: status 404"},
        FallbackCase{"NotFoundWithoutStorePage", Reply{404, "{}"}, std::nullopt, false, "", "{url}",
                     "the download failed: status 404"},
        FallbackCase{"ServerError", Reply{500, "!<arch>", "application/octet-stream"}, std::nullopt,
                     false, "", "{url}", "the download failed: status 500"},
        FallbackCase{"ReadFailure", mid_body(), std::nullopt, false, "https://store.example/mirval",
                     "https://store.example/mirval", "the download failed"},
        FallbackCase{"LargerThanThePackageLimit", too_large(), std::nullopt, false,
                     "https://store.example/mirval", "https://store.example/mirval",
                     "the download failed: reply too large"},
        FallbackCase{"NoSignature", the_package(), Reply{404, "{}"}, false,
                     "https://store.example/mirval", "https://store.example/mirval",
                     "no signature was found beside the package"},
        FallbackCase{"SignatureFileTooLarge", the_package(), huge_signature(), false, "", "{url}",
                     "no signature was found beside the package"},
        FallbackCase{"SignatureRejected", the_package(), std::nullopt, true,
                     "https://store.example/mirval", "https://store.example/mirval",
                     "the signature does not hold: signed by another key"},
        FallbackCase{"SignatureRejectedWithoutStorePage", the_package(), std::nullopt, true, "",
                     "{url}", "the signature does not hold: signed by another key"},
        FallbackCase{"NotAPackage", Reply{200, "!<arch>\nnot really", "application/octet-stream"},
                     std::nullopt, false, "", "{url}",
                     "the package cannot be read: not a Debian package"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each way the package manager can fail is told with its own words, and the download page is
// offered, opened only when the person asks.
struct InstallFailureCase {
  // failure is the error the recorder makes install_package_file return. answer is the dialog
  // button, with none meaning the dialog closed without a choice, and want_opened says whether the
  // page should open.
  const char* name;
  const char* failure;
  std::optional<int> answer;
  bool want_opened;
};

class InstallFailure : public InstallerRun,
                       public ::testing::WithParamInterface<InstallFailureCase> {};

// Unlike refusals, an install failure asks a two-button question and opens the page only for
// button 0. The file is still removed and no restart is requested.
TEST_P(InstallFailure, IsShownWithTheDownloadPageOffered) {
  const auto& c = GetParam();
  serve_package();
  recorder().fail("store.install_package_file", c.failure);
  platform().headless_dialogs().answer_message(c.answer);
  run("https://store.example/mirval");

  ASSERT_EQ(shown().size(), 1u);
  // The package manager's error text is shown and logged unchanged after a fixed lead-in.
  EXPECT_EQ(shown()[0].text, std::string("The update could not be installed: ") + c.failure);
  EXPECT_EQ(shown()[0].buttons, (std::vector<std::string>{"Open the download page", "Close"}));
  EXPECT_EQ(calls("opener."),
            c.want_opened ? std::vector<std::string>{"opener.open_url https://store.example/mirval"}
                          : std::vector<std::string>{});
  EXPECT_EQ(update_log(), log_line(std::string("package install failed: ") + c.failure));
  EXPECT_FALSE(path_exists(path));
  EXPECT_FALSE(window_open("update"));
  EXPECT_FALSE(app().context().restart_requested.load());
}

// Only answer 0 opens the page; button 1 and a dismissed dialog both leave the browser closed.
INSTANTIATE_TEST_SUITE_P(
    PackageManager, InstallFailure,
    ::testing::Values(
        InstallFailureCase{"NoAuthenticationAgent",
                           "org.freedesktop.PackageKit.Transaction.RefusedByPolicy: failed to "
                           "obtain auth",
                           0, true},
        InstallFailureCase{"NotAuthorized", "installing the package failed: Not authorized", 1,
                           false},
        InstallFailureCase{"WrongPassword",
                           "installing the package was cancelled: authentication failed",
                           std::nullopt, false},
        InstallFailureCase{"PackageKitError",
                           "installing the package failed: dpkg returned an error code (1)", 0,
                           true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerRun, AFileThatCannotBeWrittenFallsBack) {
  // A folder where the file would go cannot be replaced by a file.
  ASSERT_TRUE(create_dirs(path + "/inside"));
  serve_package();
  // Writing fails before any check, so the verifier is never called and the store page opens.
  run("https://store.example/mirval");
  EXPECT_EQ(calls("opener."),
            std::vector<std::string>{"opener.open_url https://store.example/mirval"});
  EXPECT_TRUE(calls("installer.").empty());
  EXPECT_EQ(shown().size(), 1u);
  EXPECT_FALSE(window_open("update"));
}

// Where no installer can pass the check (the headless backend without a planned answer, as the
// shipped binary runs on it), nothing is downloaded: the browser opens at once.
TEST_F(UpdateTest, WithoutAPossibleCheckTheBrowserOpensAtOnce) {
  const std::string url = service->origin() + "/dl/mirval_1.3.0_amd64.deb";
  service->on("GET", "/dl/mirval_1.3.0_amd64.deb",
              Reply{200, "!<arch>", "application/octet-stream"});
  // can_pass is false while no check is set, and that is what makes the installer skip the
  // download.
  EXPECT_FALSE(platform().headless_verifier().can_pass());
  // Runs once with a store page and once without: the store page opens when given, otherwise the
  // installer URL.
  for (const char* store_url : {"https://store.example/mirval", ""}) {
    SCOPED_TRACE(store_url);
    open_window("update");
    // Cleared between passes, so each pass's opener call is checked on its own.
    recorder().clear();
    download_and_install_update(app(), {url, store_url, "1.3.0"});
    t.pump();
    EXPECT_EQ(
        calls("opener."),
        std::vector<std::string>{"opener.open_url " + (*store_url ? std::string(store_url) : url)});
    EXPECT_TRUE(calls("store.").empty());
    EXPECT_FALSE(window_open("update"));
  }
  // Neither pass requested the package, and no file was created under its name.
  EXPECT_TRUE(service->requests_to("/dl/mirval_1.3.0_amd64.deb").empty());
  EXPECT_FALSE(path_exists(t.local_file("mirval_1.3.0_amd64.deb")));
  // Asked directly, the check refuses.
  EXPECT_FALSE(platform().headless_verifier().verify(t.local_file("x.deb"), "sig", "key"));
}

}  // namespace
}  // namespace mirval::update
