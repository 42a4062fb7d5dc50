#include "remote/session_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/file_io.h"
#include "platform/sodium_sealer.h"
#include "remote_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;

struct SubjectCase {
  const char* name;
  std::string token;
  std::optional<std::string> want;
};

class JwtSubject : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(JwtSubject, ReadsSubOfTheBase64urlPayload) {
  EXPECT_EQ(jwt_subject(GetParam().token), GetParam().want);
}

// {"sub":"ab?"} encodes with a "_"; {"sub":">>"} with a "-".
INSTANTIATE_TEST_SUITE_P(
    Table, JwtSubject,
    ::testing::Values(
        SubjectCase{"StringSub", jwt(R"({"sub":"user-1","exp":1})"), "user-1"},
        SubjectCase{"UrlAlphabetUnderscore", "h." + base64url(R"({"sub":"ab?"})") + ".s", "ab?"},
        SubjectCase{"UrlAlphabetDash", "h." + base64url(R"({"sub":">>>"})") + ".s", ">>>"},
        SubjectCase{"NumberSub", jwt(R"({"sub":42})"), "42"},
        SubjectCase{"NegativeSub", jwt(R"({"sub":-7})"), "-7"},
        SubjectCase{"LargestSigned", jwt(R"({"sub":9223372036854775807})"), "9223372036854775807"},
        SubjectCase{"SmallestSigned", jwt(R"({"sub":-9223372036854775808})"),
                    "-9223372036854775808"},
        SubjectCase{"AboveSigned", jwt(R"({"sub":9223372036854775808})"), std::nullopt},
        SubjectCase{"Fraction", jwt(R"({"sub":4.5})"), std::nullopt},
        SubjectCase{"WholeFloat", jwt(R"({"sub":42.0})"), std::nullopt},
        SubjectCase{"BoolSub", jwt(R"({"sub":true})"), std::nullopt},
        SubjectCase{"NullSub", jwt(R"({"sub":null})"), std::nullopt},
        SubjectCase{"ObjectSub", jwt(R"({"sub":{"id":1}})"), std::nullopt},
        SubjectCase{"NoSub", jwt(R"({"user":"x"})"), std::nullopt},
        SubjectCase{"PayloadNotObject", jwt(R"(["sub"])"), std::nullopt},
        SubjectCase{"PayloadNotJson", jwt("sub"), std::nullopt},
        SubjectCase{"NoDot", "abc", std::nullopt},
        SubjectCase{"EmptyPayload", "a..c", std::nullopt},
        SubjectCase{"TwoPartsOnly", "h." + base64url(R"({"sub":"u"})"), "u"},
        // "=" at the end is removed before decoding.
        SubjectCase{"TrailingPadding", "h." + base64url(R"({"sub":"u"})") + "==.s", "u"},
        SubjectCase{"PaddingInside", "h.eyJz=dWIiOiJ1In0.s", std::nullopt},
        // The standard alphabet's "+" and "/" are not base64url.
        SubjectCase{"StandardAlphabet", "h.eyJzdWIiOiJhYj8ifQ+/.s", std::nullopt},
        // A length that leaves one spare character.
        // {"sub":"uv"} is 12 bytes, 16 characters: one more is a spare one.
        SubjectCase{"OneSpareCharacter", "h." + base64url(R"({"sub":"uv"})") + "A.s", std::nullopt},
        // "eyJzdWIiOiJ1In0" is {"sub":"u"}; its last character carries spare bits that must be
        // zero.
        SubjectCase{"CanonicalLastCharacter", "h.eyJzdWIiOiJ1In0.s", "u"},
        SubjectCase{"NonZeroSpareBits", "h.eyJzdWIiOiJ1In1.s", std::nullopt},
        SubjectCase{"InvalidUtf8Payload", "h." + base64url("{\"sub\":\"\xff\"}") + ".s",
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteTest, TokenFileIsSealedOwnerOnlyAndReadsBack) {
  const std::string token = jwt(R"({"sub":"u"})") + " with a blank ";
  save_token(app(), token);
  const std::string path = token_path(app());
  auto bytes = read_file(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->find("with a blank"), std::string::npos);
  EXPECT_EQ(bytes->find(jwt(R"({"sub":"u"})")), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Taken unchanged: no trimming.
  EXPECT_EQ(load_token(app()), token);
}

TEST_F(RemoteTest, TokenFileThatDoesNotOpenCountsAsNoToken) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"Missing", [&] { (void)remove_file(token_path(app())); }},
      {"NotSealed", [&] { mirval::testing::write_test_file(token_path(app()), "plain.jwt.x"); }},
      {"Changed",
       [&] {
         save_token(app(), "tok");
         auto bytes = *read_file(token_path(app()));
         bytes.back() = static_cast<char>(bytes.back() ^ 1);
         mirval::testing::write_test_file(token_path(app()), bytes);
       }},
      {"OtherUser",
       [&] {
         save_token(app(), "tok");
         platform::SodiumSealer::Key other;
         other.fill(7);
         t.platform().headless_data_protection().set_key(other);
       }},
      {"NotUtf8",
       [&] {
         auto sealed = t.platform().headless_data_protection().protect("tok\xff");
         mirval::testing::write_test_file(token_path(app()), *sealed);
       }},
      {"UnprotectFails",
       [&] {
         save_token(app(), "tok");
         recorder().fail("data_protection.unprotect", "no key");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_FALSE(load_token(app()));
    recorder().unfail("data_protection.unprotect");
  }
}

TEST_F(RemoteTest, FailedSealingWritesNothing) {
  recorder().fail("data_protection.protect", "no key");
  save_token(app(), "tok");
  EXPECT_FALSE(path_exists(token_path(app())));
  // An earlier file is left as it was rather than replaced by anything unsealed.
  recorder().unfail("data_protection.protect");
  save_token(app(), "first");
  recorder().fail("data_protection.protect", "no key");
  save_token(app(), "second");
  EXPECT_EQ(load_token(app()), "first");
}

platform::SodiumSealer::Key key_of(std::uint8_t fill) {
  platform::SodiumSealer::Key key;
  key.fill(fill);
  return key;
}

// A token sealed under a key being retired (a key file, once a keyring answers) is read once and
// sealed again under the current key; the retired key goes only once that seal is stored.
TEST_F(RemoteTest, ATokenUnderARetiredKeyIsSealedAgainOnce) {
  auto& protection = t.platform().headless_data_protection();
  protection.set_key(key_of(1));
  save_stored("tok");
  const std::string old_seal = mirval::testing::read_test_file(token_path(app()));
  protection.set_key(key_of(2));
  protection.set_retired_key(key_of(1));
  remote()->token.set(std::nullopt);
  recorder().clear();

  EXPECT_EQ(load_token(app()), "tok");
  EXPECT_EQ(recorder().calls(),
            (std::vector<std::string>{"data_protection.unprotect", "data_protection.protect",
                                      "data_protection.drop_retired_key"}));
  EXPECT_NE(mirval::testing::read_test_file(token_path(app())), old_seal);
  struct stat st {};
  ASSERT_EQ(::stat(token_path(app()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The new seal opens under the current key alone; nothing is sealed again a second time.
  recorder().clear();
  EXPECT_EQ(load_token(app()), "tok");
  EXPECT_EQ(recorder().calls(), std::vector<std::string>{"data_protection.unprotect"});
}

// While another token is held, the stored file is not the retired seal's to replace.
TEST_F(RemoteTest, ARetiredSealIsNotWrittenOverAnotherHeldToken) {
  auto& protection = t.platform().headless_data_protection();
  protection.set_key(key_of(1));
  save_stored("old");
  protection.set_key(key_of(2));
  protection.set_retired_key(key_of(1));
  remote()->token.set("newer");
  const std::string old_seal = mirval::testing::read_test_file(token_path(app()));
  EXPECT_EQ(load_token(app()), "old");
  EXPECT_EQ(mirval::testing::read_test_file(token_path(app())), old_seal);
  EXPECT_TRUE(recorder().calls_starting("data_protection.drop_retired_key").empty());
}

}  // namespace
}  // namespace mirval::remote
