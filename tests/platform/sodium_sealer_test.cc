/*
 * Tests the sealer and the key file behind it. Sealing under a key and opening under the same key
 * returns the text; a different key, a changed byte or a short input opens nothing. load_key_file
 * with KeyFileMissing::Fail uses only an existing 32-byte file owned by the user with mode 0600
 * and never changes what it finds. With KeyFileMissing::Create it makes that file when it is
 * missing, or moves a bad one to path + ".damaged" and writes a fresh key. Each case works in a
 * TempDir of its own.
 */
#include "platform/sodium_sealer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include "common/file_io.h"
#include "support/test_app.h"

namespace mirval::platform {
namespace {

// Every key byte is `fill`, so two sealer_of(1) calls agree on the key and sealer_of(2) differs.
SodiumSealer sealer_of(std::uint8_t fill) {
  SodiumSealer::Key key;
  key.fill(fill);
  return SodiumSealer(key);
}

TEST(SodiumSealer, SealsSoThatOnlyTheSameKeyOpens) {
  const std::string plain = "header.payload.signature";
  auto sealed = sealer_of(1).seal(plain);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find(plain), std::string::npos);
  // Sealing adds a fixed 40 bytes: the 24-byte text here seals to 64.
  EXPECT_EQ(sealed->size(), plain.size() + 24 + 16);
  // A fresh nonce every time.
  EXPECT_NE(*sealed, *sealer_of(1).seal(plain));

  auto opened = sealer_of(1).open(*sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plain);
  EXPECT_FALSE(sealer_of(2).open(*sealed));
}

TEST(SodiumSealer, RefusesChangedOrShortInput) {
  auto sealed = *sealer_of(1).seal("secret");
  // Flipping the low bit of each byte in turn shows that no position of the sealed text goes
  // unchecked.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(sealer_of(1).open(changed)) << "byte " << i;
  }
  // 39 is one byte under the fixed 40-byte overhead, so no sealed text, not even the empty one,
  // can be that short.
  EXPECT_FALSE(sealer_of(1).open(sealed.substr(0, 39)));
  EXPECT_FALSE(sealer_of(1).open(""));
  // The empty text seals and opens too.
  auto empty = sealer_of(1).seal("");
  ASSERT_TRUE(empty);
  // The empty text seals to exactly the 40 overhead bytes.
  EXPECT_EQ(*sealer_of(1).open(*empty), "");
}

TEST(SodiumSealer, KeyFromBytesNeedsTheExactLength) {
  // 31 and 33 bracket the one accepted length, the same 32 bytes the key file holds.
  EXPECT_FALSE(SodiumSealer::from_key(std::string(31, 'k')));
  EXPECT_FALSE(SodiumSealer::from_key(std::string(33, 'k')));
  EXPECT_TRUE(SodiumSealer::from_key(std::string(32, 'k')));
}

TEST(SodiumKeyFile, IsCreatedOnceOwnerOnlyAndReused) {
  testing::TempDir dir;
  const std::string path = dir.file("keys/user.key");
  // Fail on a missing file is an error and creates nothing.
  EXPECT_FALSE(load_key_file(path, KeyFileMissing::Fail));
  EXPECT_FALSE(path_exists(path));

  auto first = load_key_file(path, KeyFileMissing::Create);
  ASSERT_TRUE(first) << first.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 compares only the permission bits, not the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  auto sealed = first->seal("token");
  ASSERT_TRUE(sealed);
  auto again = load_key_file(path, KeyFileMissing::Fail);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->open(*sealed), "token");
  // Create on a good existing key reuses it rather than replacing it, so earlier seals still open.
  EXPECT_EQ(*load_key_file(path, KeyFileMissing::Create)->open(*sealed), "token");
}

TEST(SodiumKeyFile, EachUserKeyOpensOnlyItsOwnSeals) {
  testing::TempDir dir;
  auto mine = *load_key_file(dir.file("me.key"), KeyFileMissing::Create);
  auto theirs = *load_key_file(dir.file("them.key"), KeyFileMissing::Create);
  EXPECT_FALSE(theirs.open(*mine.seal("token")));
}

// Opening fails and leaves the file; sealing sets it aside beside itself for a new key, so the
// next sign-in is kept.
TEST(SodiumKeyFile, WrongLengthIsAnErrorAndSetAsideForANewKey) {
  testing::TempDir dir;
  const std::string path = dir.file("bad.key");
  testing::write_test_file(path, "short");
  EXPECT_FALSE(load_key_file(path, KeyFileMissing::Fail));
  // A failed Fail load leaves the bad file's bytes untouched.
  EXPECT_EQ(testing::read_test_file(path), "short");
  auto fresh = load_key_file(path, KeyFileMissing::Create);
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(testing::read_test_file(path).size(), 32u);
  EXPECT_EQ(testing::read_test_file(path + ".damaged"), "short");
  EXPECT_EQ(*load_key_file(path, KeyFileMissing::Fail)->open(*fresh->seal("token")), "token");
}

// A key file that others could have read, or put in place, is no key of ours: opening fails (the
// user signs in again), and sealing sets it aside, as it was, for the user to see, and seals
// under a new key of its own.
TEST(SodiumKeyFile, RefusesAnyFileButTheUsersOwnWithMode0600) {
  // Each spoil runs after a token was sealed under the good key, and reports whether it managed
  // the change.
  struct Case {
    const char* name;
    std::function<bool(const std::string& path, const std::string& good)> spoil;
  };
  auto chmod_to = [](mode_t mode) {
    return [mode](const std::string& path, const std::string&) {
      return ::chmod(path.c_str(), mode) == 0;
    };
  };
  const Case cases[] = {
      {"ReadableByAll", chmod_to(0644)},
      {"ReadableByTheGroup", chmod_to(0640)},
      {"WritableByAll", chmod_to(0606)},
      {"ReadOnly", chmod_to(0400)},
      {"ALinkToAGoodKey",
       [](const std::string& path, const std::string& good) {
         // A link to a valid key is still refused: the path itself must be the user's regular
         // file.
         return ::unlink(path.c_str()) == 0 && ::symlink(good.c_str(), path.c_str()) == 0;
       }},
      {"AFolder",
       [](const std::string& path, const std::string&) {
         return ::unlink(path.c_str()) == 0 && ::mkdir(path.c_str(), 0700) == 0;
       }},
      {"AnotherUsersFile",
       [](const std::string& path, const std::string&) {
         // chown to another owner fails for an ordinary user, which the skip below catches.
         return ::chown(path.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.file("user.key");
    const std::string good = dir.file("good.key");
    auto sealer = load_key_file(path, KeyFileMissing::Create);
    ASSERT_TRUE(sealer);
    ASSERT_TRUE(load_key_file(good, KeyFileMissing::Create));
    auto sealed = sealer->seal("token");
    ASSERT_TRUE(sealed);
    // Only the ownership case may fail to spoil; any other failure stops the test.
    if (!c.spoil(path, good)) {
      // Only root can give a file away; an ordinary user cannot make this case.
      ASSERT_STREQ(c.name, "AnotherUsersFile") << std::strerror(errno);
      std::cout << "skipped: only root can give a file to another user\n";
      continue;
    }
    struct stat before {};
    // lstat examines a link or folder itself rather than what it points to, so before and after
    // compare the spoiled entry.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    EXPECT_FALSE(load_key_file(path, KeyFileMissing::Fail));
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);

    auto fresh = load_key_file(path, KeyFileMissing::Create);
    ASSERT_TRUE(fresh) << fresh.error().message;
    // The fresh key is new, so the token sealed before cannot open under it.
    EXPECT_FALSE(fresh->open(*sealed));
    struct stat aside {};
    ASSERT_EQ(::lstat((path + ".damaged").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_mode, before.st_mode);
    EXPECT_EQ(aside.st_uid, before.st_uid);
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    // Masking with 07777 also takes in the setuid, setgid and sticky bits, so the new file must be
    // exactly 0600.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
  }
}

}  // namespace
}  // namespace mirval::platform
