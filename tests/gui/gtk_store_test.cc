// The backend's package manager on PackageKit and its check of a downloaded package, against a
// PackageKit stand-in on a private system bus and keys made by Debian's minisign.

#include <stdlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "gui/bus_stand_in.h"
#include "gui/packagekit_stand_in.h"
#include "platform/gtk/gtk_factories.h"
#include "support/minisign_signer.h"
#include "support/service_env.h"
#include "support/test_app.h"
#include "test_service/test_service.h"
#include "update/installer.h"
#include "update/update_files.h"
#include "update/update_fixture.h"

namespace mirval::platform::gtk {
namespace {

using mirval::testing::MinisignSigner;
using mirval::testing::PackageKitStandIn;
using mirval::testing::PrivateBus;
using mirval::testing::TempDir;
using test_service::Reply;
using update::testing::machine_arch;
using update::testing::make_deb;

constexpr const char* PACKAGE = "mirval-desktop";
constexpr const char* OWN_UPDATE = "mirval-desktop;1.2.54;amd64;mirval";

// A system bus of the test's own, which the store finds through DBUS_SYSTEM_BUS_ADDRESS.
class SystemBusTest : public ::testing::Test {
 protected:
  SystemBusTest() : bus(dir.path()) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
  }
  ~SystemBusTest() override { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  void start_packagekit() {
    packagekit = std::make_unique<PackageKitStandIn>(bus.address());
    ASSERT_TRUE(packagekit->running());
  }

  TempDir dir;
  PrivateBus bus;
  std::unique_ptr<PackageKitStandIn> packagekit;
};

using GtkStore = SystemBusTest;

TEST_F(GtkStore, IsPresentOnlyWherePackageKitAnswers) {
  EXPECT_FALSE(make_gtk_store(PACKAGE)->present());
  // With nothing answering on the bus, checking for updates is expected to fail rather than report
  // zero updates.
  EXPECT_FALSE(make_gtk_store(PACKAGE)->check_updates(""));
  start_packagekit();
  EXPECT_TRUE(make_gtk_store(PACKAGE)->present());
  // No system bus at all, as in a container.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("none")).c_str(), 1);
  EXPECT_FALSE(make_gtk_store(PACKAGE)->present());
  // a.deb is never written, yet the error is expected to name the system bus.
  auto checked = make_gtk_store(PACKAGE)->install_package_file(dir.file("a.deb"));
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("system bus"), std::string::npos);
}

// Only an id whose name field is exactly PACKAGE counts. "mirval-desktop-extra" starts with the
// same text but is left out, so three offered ids give a count of 1.
TEST_F(GtkStore, CountsOnlyTheProgramsOwnUpdateAfterARefresh) {
  start_packagekit();
  packagekit->offer({"libother;2.0;amd64;debian", OWN_UPDATE, "mirval-desktop-extra;1;all;x"});
  auto updates = make_gtk_store(PACKAGE)->check_updates("main");
  ASSERT_TRUE(updates) << updates.error().message;
  EXPECT_EQ(updates->count, 1u);
  EXPECT_FALSE(updates->mandatory);
  // The cache refresh runs in its own transaction before the query, and each transaction is first
  // marked non-interactive.
  EXPECT_EQ(
      packagekit->calls(),
      (std::vector<std::string>{"CreateTransaction", "SetHints (['interactive=false'],)",
                                "RefreshCache (false,)", "CreateTransaction",
                                "SetHints (['interactive=false'],)", "GetUpdates (uint64 2,)"}));
}

TEST_F(GtkStore, UpdatesTheProgramsOwnPackageFromTrustedSources) {
  start_packagekit();
  packagekit->offer({"libother;2.0;amd64;debian", OWN_UPDATE});
  // The store is expected to send only OWN_UPDATE to the daemon, not libother.
  auto installed = make_gtk_store(PACKAGE)->install_updates("main");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_TRUE(*installed);
  auto calls = packagekit->calls();
  ASSERT_GE(calls.size(), 2u);
  // The person may be asked for the password.
  EXPECT_EQ(calls[calls.size() - 2], "SetHints (['interactive=true'],)");
  // The update is requested by its full package id, with the same leading filter value the query
  // used.
  EXPECT_EQ(calls.back(), std::string("UpdatePackages (uint64 2, ['") + OWN_UPDATE + "'])");
}

TEST_F(GtkStore, HasNothingToInstallWithoutItsOwnUpdate) {
  start_packagekit();
  packagekit->offer({"libother;2.0;amd64;debian"});
  // Without its own id on offer, the store returns success holding false, and the daemon is never
  // asked to update anything.
  auto installed = make_gtk_store(PACKAGE)->install_updates("");
  ASSERT_TRUE(installed);
  EXPECT_FALSE(*installed);
  for (const auto& call : packagekit->calls())
    EXPECT_EQ(call.find("UpdatePackages"), std::string::npos);
}

TEST_F(GtkStore, AFailedTransactionIsAnErrorWithTheDaemonsText) {
  start_packagekit();
  packagekit->fail_with(3, "Not authorized");
  // All three operations share one table. SCOPED_TRACE labels a failure with the operation's name,
  // and each error must carry "failed: " followed by the daemon's text.
  for (auto& [name, run] : std::vector<std::pair<const char*, std::function<std::string()>>>{
           {"check", [] { return make_gtk_store(PACKAGE)->check_updates("").error().message; }},
           {"update", [] { return make_gtk_store(PACKAGE)->install_updates("").error().message; }},
           {"file",
            [] { return make_gtk_store(PACKAGE)->install_package_file("/x.deb").error().message; }},
       }) {
    SCOPED_TRACE(name);
    EXPECT_NE(run().find("failed: Not authorized"), std::string::npos);
  }
}

// The whole standalone update: the package and its signature from the test service, checked by
// the backend's verifier against the key the program was given, installed by the backend's
// package manager, or else handed to the browser.
class GtkPackageUpdate : public SystemBusTest {
 protected:
  // dir lives in the base class, so it is built before signer, and other_dir is declared before
  // other. The update key is put in the environment before the service starts and the addresses
  // are registered.
  GtkPackageUpdate() : signer(dir.path()), other(other_dir.path()) {
    t.platform().headless_environment().set("MIRVAL_UPDATE_KEY", signer.key_line());
    service = mirval::testing::start_service_for(t);
    auto registered = register_service_addresses(t.app());
    // The constructor throws on a failed registration, so no test body runs without the service
    // addresses.
    if (!registered) throw std::runtime_error(registered.error().message);
    t.platform().installer_verifier = make_gtk_installer_verifier();
    // The app gets the backend's verifier and the backend's store, so both parts under test take
    // part in the update.
    t.platform().store = make_gtk_store(PACKAGE);
    t.runtime().open_gate();
    url = service->origin() + "/dl/mirval-desktop_1.2.54_amd64.deb";
    // The download is expected to land at this local path. Each test checks at its end that the
    // file is gone again.
    path = t.local_file("mirval-desktop_1.2.54_amd64.deb");
    (void)create_dirs(t.local_dir());
  }
  // The app's clock is shut down before the service it talks to is stopped.
  ~GtkPackageUpdate() override {
    t.clock().shut_down();
    service->stop();
  }

  // Serves `bytes` as the package and, unless `signature` is none, that signature beside it.
  void publish(const std::string& bytes, const std::optional<std::string>& signature) {
    // The package and its signature are served from the paths the offered url points to, with
    // ".minisig" added for the signature.
    service->on("GET", "/dl/mirval-desktop_1.2.54_amd64.deb",
                Reply{200, bytes, "application/vnd.debian.binary-package"});
    // A missing signature is a plain 404 with an empty JSON body.
    service->on("GET", "/dl/mirval-desktop_1.2.54_amd64.deb.minisig",
                signature ? Reply{200, *signature, "text/plain"} : Reply{404, "{}"});
  }

  // These are the calls the app made to open something in the browser.
  std::vector<std::string> opened() { return t.platform().recorder.calls_starting("opener."); }

  // The service's offer of the package at `url`, with `page` as its download page.
  update::OfferedPackage offer(const std::string& page) const {
    update::OfferedPackage o;
    o.url = url;
    o.store_url = page;
    o.version = "1.2.54";
    return o;
  }
  // A real Debian package of the program's next version for this machine.
  std::string published_package() const {
    // This builds a real package in dir/debs for this machine's architecture, at the version the
    // offer names.
    return make_deb(dir.path() + "/debs", PACKAGE, "1.2.54", machine_arch());
  }

  TempDir other_dir;
  MinisignSigner signer;
  MinisignSigner other;
  mirval::testing::TestApp t;
  std::unique_ptr<test_service::TestService> service;
  std::string url;
  std::string path;
};

// One row of the parameterized test: how the published package and its signature are made, whether
// PackageKit is up, and whether an install is expected.
struct PackageCase {
  const char* name;
  // Makes the package as published and its signature from the package as signed.
  std::function<void(std::string& bytes, std::optional<std::string>& signature,
                     const MinisignSigner& signer, const MinisignSigner& other,
                     const std::string& file)>
      make;
  // When this is false, start_packagekit is never called, so packagekit stays null.
  bool packagekit_runs;
  bool want_installed;
};

class GtkPackageUpdateCase : public GtkPackageUpdate,
                             public ::testing::WithParamInterface<PackageCase> {};

TEST_P(GtkPackageUpdateCase, InstallsOnlyWhatThePublishersKeySigned) {
  const auto& c = GetParam();
  ASSERT_FALSE(signer.key_line().empty()) << "minisign could not make a key";
  ASSERT_FALSE(other.key_line().empty());
  // This must happen before the download, because the store looks for the daemon when it installs.
  if (c.packagekit_runs) start_packagekit();
  // The package as the publisher built it: the next version of this program, signed under
  // its own name.
  std::string bytes = published_package();
  // The file is written with the publisher's bytes and signed from disk. A case may then change
  // bytes, so the signature no longer matches what is served.
  const std::string file = dir.file("mirval-desktop_1.2.54_amd64.deb");
  ASSERT_TRUE(write_file(file, bytes));
  std::optional<std::string> signature;
  c.make(bytes, signature, signer, other, file);
  publish(bytes, signature);
  // Where the package manager cannot install it, the person is offered the download page, and
  // takes it.
  if (!c.packagekit_runs) t.platform().headless_dialogs().answer_message(0);

  update::download_and_install_update(t.app(), offer("https://mirval.example/download"));
  // Running the queued work carries the download, the check and the install through to the end.
  t.pump();

  std::vector<PackageKitStandIn::Installed> installed;
  if (packagekit) installed = packagekit->installed();
  if (c.want_installed) {
    ASSERT_EQ(installed.size(), 1u);
    // The daemon must get the file at the expected local path, with exactly the bytes that were
    // served.
    EXPECT_EQ(installed[0].path, path);
    EXPECT_EQ(installed[0].bytes, bytes);
    EXPECT_TRUE(opened().empty());
  } else {
    EXPECT_TRUE(installed.empty());
    EXPECT_EQ(opened(),
              std::vector<std::string>{"opener.open_url https://mirval.example/download"});
  }
  // The downloaded file is removed whether it was installed or not.
  EXPECT_FALSE(path_exists(path));
}

// On failure this records a test failure and returns an empty signature, so the case goes on with
// a signature that cannot verify.
std::string sign(const MinisignSigner& by, const std::string& file,
                 MinisignSigner::Mode mode = MinisignSigner::Mode::Hashed) {
  auto signature = by.sign(file, mode);
  EXPECT_TRUE(signature) << signature.error().message;
  return signature.value_or("");
}

INSTANTIATE_TEST_SUITE_P(
    Packages, GtkPackageUpdateCase,
    ::testing::Values(
        PackageCase{"Signed",
                    [](std::string&, std::optional<std::string>& s, const MinisignSigner& signer,
                       const MinisignSigner&, const std::string& f) { s = sign(signer, f); },
                    true, true},
        PackageCase{"SignedInTheLegacyFormat",
                    [](std::string&, std::optional<std::string>& s, const MinisignSigner& signer,
                       const MinisignSigner&,
                       const std::string& f) { s = sign(signer, f, MinisignSigner::Mode::Legacy); },
                    true, true},
        PackageCase{"BadSignature",
                    [](std::string& b, std::optional<std::string>& s, const MinisignSigner& signer,
                       const MinisignSigner&, const std::string& f) {
                      s = sign(signer, f);
                      // This flips one bit of the middle byte. For example, 0x61 'a' becomes 0x41
                      // 'A', so the served package differs from the one that was signed.
                      b[b.size() / 2] ^= 0x20;
                    },
                    true, false},
        PackageCase{"Truncated",
                    [](std::string& b, std::optional<std::string>& s, const MinisignSigner& signer,
                       const MinisignSigner&, const std::string& f) {
                      s = sign(signer, f);
                      // The last 100 bytes are cut off. The signature still covers the whole file
                      // on disk.
                      b.resize(b.size() - 100);
                    },
                    true, false},
        PackageCase{"AnotherKey",
                    [](std::string&, std::optional<std::string>& s, const MinisignSigner&,
                       const MinisignSigner& other, const std::string& f) { s = sign(other, f); },
                    true, false},
        PackageCase{"NoSignature",
                    [](std::string&, std::optional<std::string>& s, const MinisignSigner&,
                       const MinisignSigner&, const std::string&) { s.reset(); },
                    true, false},
        PackageCase{"NoPackageKit",
                    [](std::string&, std::optional<std::string>& s, const MinisignSigner& signer,
                       const MinisignSigner&, const std::string& f) { s = sign(signer, f); },
                    false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GtkPackageUpdate, APackageThePackageManagerRefusesGoesToTheBrowser) {
  start_packagekit();
  // From now on the daemon refuses every transaction, with this code and text.
  packagekit->fail_with(4, "Not authorized to install untrusted packages");
  const std::string file = dir.file("mirval-desktop_1.2.54_amd64.deb");
  const std::string bytes = published_package();
  ASSERT_TRUE(write_file(file, bytes));
  publish(bytes, sign(signer, file));
  t.platform().headless_dialogs().answer_message(0);

  // An empty download page leaves the package's own url as the thing to open.
  update::download_and_install_update(t.app(), offer(""));
  t.pump();

  EXPECT_EQ(packagekit->installed().size(), 1u);
  // After the refusal the browser is opened once, on the package url.
  EXPECT_EQ(opened(), std::vector<std::string>{"opener.open_url " + url});
}

}  // namespace
}  // namespace mirval::platform::gtk
