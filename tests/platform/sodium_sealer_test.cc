#include "platform/sodium_sealer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/file_io.h"
#include "support/test_app.h"

namespace mirval::platform {
namespace {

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
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(sealer_of(1).open(changed)) << "byte " << i;
  }
  EXPECT_FALSE(sealer_of(1).open(sealed.substr(0, 39)));
  EXPECT_FALSE(sealer_of(1).open(""));
  // The empty text seals and opens too.
  auto empty = sealer_of(1).seal("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*sealer_of(1).open(*empty), "");
}

TEST(SodiumSealer, KeyFromBytesNeedsTheExactLength) {
  EXPECT_FALSE(SodiumSealer::from_key(std::string(31, 'k')));
  EXPECT_FALSE(SodiumSealer::from_key(std::string(33, 'k')));
  EXPECT_TRUE(SodiumSealer::from_key(std::string(32, 'k')));
}

TEST(SodiumKeyFile, IsCreatedOnceOwnerOnlyAndReused) {
  testing::TempDir dir;
  const std::string path = dir.file("keys/user.key");
  EXPECT_FALSE(load_key_file(path, KeyFileMissing::Fail));
  EXPECT_FALSE(path_exists(path));

  auto first = load_key_file(path, KeyFileMissing::Create);
  ASSERT_TRUE(first) << first.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  auto sealed = first->seal("token");
  ASSERT_TRUE(sealed);
  auto again = load_key_file(path, KeyFileMissing::Fail);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->open(*sealed), "token");
  EXPECT_EQ(*load_key_file(path, KeyFileMissing::Create)->open(*sealed), "token");
}

TEST(SodiumKeyFile, EachUserKeyOpensOnlyItsOwnSeals) {
  testing::TempDir dir;
  auto mine = *load_key_file(dir.file("me.key"), KeyFileMissing::Create);
  auto theirs = *load_key_file(dir.file("them.key"), KeyFileMissing::Create);
  EXPECT_FALSE(theirs.open(*mine.seal("token")));
}

TEST(SodiumKeyFile, WrongLengthIsAnErrorAndKept) {
  testing::TempDir dir;
  const std::string path = dir.file("bad.key");
  testing::write_test_file(path, "short");
  EXPECT_FALSE(load_key_file(path, KeyFileMissing::Create));
  EXPECT_EQ(testing::read_test_file(path), "short");
}

}  // namespace
}  // namespace mirval::platform
