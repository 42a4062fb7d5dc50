// Data protection against a Secret Service of the test's own: GNOME Keyring on a private session
// bus, or a bus where no Secret Service answers.

#include "platform/gtk/gtk_data_protection.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "common/file_io.h"
#include "gui/bus_stand_in.h"
#include "gui/secret_service_stand_in.h"

extern char** environ;

namespace mirval::platform::gtk {
namespace {

constexpr const char* APP_ID = "com.mirval.desktop";

// What the program stores: the same schema and attributes, looked up as another client would.
const SecretSchema KEY_SCHEMA = {"com.mirval.desktop.DataProtectionKey",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

std::optional<std::string> keyring_item() {
  GError* error = nullptr;
  gchar* text = secret_password_lookup_sync(&KEY_SCHEMA, nullptr, &error, "application", APP_ID,
                                            "purpose", "data-protection-key", nullptr);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  std::string out(text);
  secret_password_free(text);
  return out;
}

using mirval::testing::KeyringDaemon;

// The session bus is chosen once per process, and each case runs in a process of its own.
class GtkDataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirval-secrets-XXXXXX";
    dir = ::mkdtemp(pattern);
    for (const char* sub : {"/data", "/run"}) ::mkdir((dir + sub).c_str(), 0700);
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    bus = std::make_unique<mirval::testing::PrivateBus>(dir);
    ASSERT_FALSE(bus->address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    // The bus ends before the process does; GLib would end the process with it.
    if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(session, FALSE);
      g_object_unref(session);
    }
    key_path = dir + "/data/com.mirval.desktop/data_protection.key";
  }
  void TearDown() override {
    keyring.reset();
    bus.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void start_keyring() { keyring = std::make_unique<KeyringDaemon>(bus->address()); }
  // A new instance, as a new start of the program makes.
  std::unique_ptr<GtkDataProtection> started() {
    return std::make_unique<GtkDataProtection>(key_path, APP_ID);
  }
  unsigned key_file_mode() {
    struct stat st {};
    if (::lstat(key_path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  std::string dir;
  std::string key_path;
  std::unique_ptr<mirval::testing::PrivateBus> bus;
  std::unique_ptr<KeyringDaemon> keyring;
};

TEST_F(GtkDataProtectionTest, KeepsTheKeyInTheSecretServiceAndOpensAfterARestart) {
  start_keyring();
  auto sealed = started()->protect("session-token");
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed->find("session-token"), std::string::npos);
  // The key is in the keyring, under the application's attributes, and in no file.
  auto item = keyring_item();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->size(), 44u) << "32 bytes in Base64";
  EXPECT_FALSE(path_exists(key_path));
  EXPECT_FALSE(path_exists(dir + "/data/com.mirval.desktop"));

  auto opened = started()->unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->plain, "session-token");
  EXPECT_FALSE(opened->reseal);
  // Later seals of the same run and of the next use the same key.
  auto again = started()->protect("next-token");
  ASSERT_TRUE(again);
  EXPECT_EQ(keyring_item(), item);
  EXPECT_EQ(started()->unprotect(*again)->plain, "next-token");
}

TEST_F(GtkDataProtectionTest, WithoutASecretServiceFallsBackToAnOwnerOnlyKeyFile) {
  auto sealed = started()->protect("session-token");
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(key_file_mode(), 0600u);
  EXPECT_EQ(std::filesystem::file_size(key_path), 32u);
  auto opened = started()->unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->plain, "session-token");
  EXPECT_FALSE(opened->reseal);
}

TEST_F(GtkDataProtectionTest, RefusesAKeyFileOthersMayRead) {
  auto sealed = started()->protect("session-token");
  ASSERT_TRUE(sealed);
  ASSERT_EQ(::chmod(key_path.c_str(), 0644), 0);
  // Treated as no key: the stored seal no longer opens, and no new seal is made with that key.
  EXPECT_FALSE(started()->unprotect(*sealed));
  EXPECT_EQ(key_file_mode(), 0644u) << "opening changed the key file";
  auto again = started()->protect("session-token");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(key_file_mode(), 0600u);
  EXPECT_FALSE(started()->unprotect(*sealed));
  struct stat aside {};
  ASSERT_EQ(::lstat((key_path + ".damaged").c_str(), &aside), 0);
  EXPECT_EQ(aside.st_mode & 07777, 0644u);
}

// A key file that cannot serve (without a Secret Service) gives way to a new key at the next
// seal, so the sign-in after it is kept across a restart; the file is set aside beside it.
TEST_F(GtkDataProtectionTest, ADamagedKeyFileIsSetAsideAndTheNextSealKept) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const Case cases[] = {
      {"Truncated", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 16), 0); }},
      {"TooLong",
       [](const std::string& path) {
         ASSERT_TRUE(write_file_atomic(path, std::string(33, 'k'), 0600));
       }},
      {"Empty", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
      {"NoMode", [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0), 0); }},
      {"AFolder",
       [](const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
       }},
      {"AFifo",
       [](const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      {"ALink",
       [](const std::string& path) {
         ASSERT_EQ(::rename(path.c_str(), (path + ".elsewhere").c_str()), 0);
         ASSERT_EQ(::symlink((path + ".elsewhere").c_str(), path.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all(dir + "/data/com.mirval.desktop", ignored);
    auto before = started()->protect("session-token");
    ASSERT_TRUE(before);
    c.damage(key_path);
    // The start after the damage: the saved seal does not open, and the file is left as it is.
    EXPECT_FALSE(started()->unprotect(*before));
    EXPECT_FALSE(path_exists(key_path + ".damaged"));

    auto sealed = started()->protect("next-token");
    ASSERT_TRUE(sealed) << sealed.error().message;
    EXPECT_EQ(key_file_mode(), 0600u);
    EXPECT_EQ(std::filesystem::file_size(key_path), 32u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(key_path + ".damaged")));
    auto opened = started()->unprotect(*sealed);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->plain, "next-token");
  }
}

TEST_F(GtkDataProtectionTest, ASealUnderTheFileKeyMovesToTheSecretService) {
  auto old_seal = started()->protect("session-token");
  ASSERT_TRUE(old_seal);
  ASSERT_TRUE(path_exists(key_path));

  start_keyring();
  auto protection = started();
  auto opened = protection->unprotect(*old_seal);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->plain, "session-token");
  EXPECT_TRUE(opened->reseal);
  // Opening made no key: only sealing again does.
  EXPECT_FALSE(keyring_item());
  auto new_seal = protection->protect(opened->plain);
  ASSERT_TRUE(new_seal);
  EXPECT_TRUE(keyring_item());
  protection->drop_retired_key();
  EXPECT_FALSE(path_exists(key_path));

  auto reopened = started()->unprotect(*new_seal);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->plain, "session-token");
  EXPECT_FALSE(reopened->reseal);
  EXPECT_FALSE(started()->unprotect(*old_seal));
}

// The login keyring locked with the program's key in it, and nobody to answer its prompt (no
// prompter on this bus: the unlock fails as a refused one does).
TEST_F(GtkDataProtectionTest, ALockedKeyringKeepsItsKeyAndIsAskedOnce) {
  start_keyring();
  auto sealed = started()->protect("session-token");
  ASSERT_TRUE(sealed);
  const auto item = keyring_item();
  ASSERT_TRUE(item);
  ASSERT_TRUE(keyring->lock_login());

  auto protection = started();
  EXPECT_FALSE(protection->unprotect(*sealed));
  EXPECT_TRUE(protection->unlock_refused());
  // No other key seals meanwhile, in the keyring or in a file.
  EXPECT_FALSE(protection->protect("next-token"));
  EXPECT_FALSE(path_exists(key_path));
  ASSERT_TRUE(keyring->unlock_login());
  EXPECT_EQ(keyring_item(), item);
  // Remembered: the run does not ask again until the user acts.
  EXPECT_FALSE(protection->unprotect(*sealed));
  protection->allow_unlock_prompt();
  auto opened = protection->unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->plain, "session-token");
  EXPECT_FALSE(protection->unlock_refused());
}

// A service that takes the key and gives nothing back: the key file serves, and seals survive a
// restart.
TEST_F(GtkDataProtectionTest, AKeyringThatKeepsNothingLeavesTheKeyFileInCharge) {
  mirval::testing::SecretServiceStandIn service(
      bus->address(), mirval::testing::SecretServiceStandIn::Mode::KeepsNothing);
  ASSERT_TRUE(service.running());
  auto sealed = started()->protect("session-token");
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_GE(service.stores(), 1);
  EXPECT_EQ(key_file_mode(), 0600u);

  auto protection = started();
  auto opened = protection->unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->plain, "session-token");
  // Sealing again does not move it to the service, and the file key stays.
  if (opened->reseal) {
    auto again = protection->protect(opened->plain);
    ASSERT_TRUE(again);
    protection->drop_retired_key();
    EXPECT_TRUE(path_exists(key_path));
    EXPECT_EQ(started()->unprotect(*again)->plain, "session-token");
  }
}

// A keyring that finds the program's item and never gives its secret: a read that failed says
// nothing of what the item holds, so no new key replaces it (every seal made under the old one
// would be lost), and nothing seals under another key meanwhile.
TEST_F(GtkDataProtectionTest, AKeyThatDoesNotReadIsNeverReplaced) {
  mirval::testing::SecretServiceStandIn service(
      bus->address(), mirval::testing::SecretServiceStandIn::Mode::SilentRead);
  ASSERT_TRUE(service.running());
  auto protection = started();
  EXPECT_FALSE(protection->protect("session-token"));
  EXPECT_EQ(service.stores(), 0) << "a new key was stored over the one that did not read";
  EXPECT_FALSE(path_exists(key_path));
  EXPECT_FALSE(protection->unlock_refused());
}

}  // namespace
}  // namespace mirval::platform::gtk
