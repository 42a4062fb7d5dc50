/*
 * Tests the assistant-profile refresh. refresh_profile reads /auth/me, stores a trimmed assistant
 * name, and downloads the avatar only when the offered version differs from the recorded one.
 * ProfileTest signs in during SetUp and scripts /auth/me through profile(), so each case sets a
 * reply, calls refresh_profile and checks the stored name, avatar path, version, file on disk and
 * download counts. The peak-memory and folder-listing helpers show that an oversized image is
 * neither held whole nor left behind.
 */
#include "remote/profile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "device_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;
using namespace std::string_literals;

const std::string TOKEN = jwt(R"({"sub":"u1"})");
// The literal operator keeps the embedded NULs without a hand-counted length.
const std::string PNG = "\x89PNG\r\n\x1a\n\0\0binary"s;

class ProfileTest : public DeviceTest {
 protected:
  // Every case starts signed in, so refresh_profile runs with a session.
  void SetUp() override {
    DeviceTest::SetUp();
    hold(TOKEN);
  }
  // Calling it again replaces the earlier reply, which the version-change steps below rely on.
  void profile(const std::string& body) { service->on("GET", "/auth/me", reply(200, body)); }
  std::string avatar_file() { return t.local_file("ai_avatar.png"); }
  // Counts every request to the path since the test began, so counts grow across refreshes.
  std::size_t downloads(const std::string& path) { return service->requests_to(path).size(); }
};

struct NameCase {
  const char* name;
  const char* reply;
  const char* want;
};

class AssistantName : public ProfileTest, public ::testing::WithParamInterface<NameCase> {};

// A stale name is set first, so each row shows it is replaced, by the MIRVAL default when the name
// is blank, missing, not a string, or the reply is not an object.
TEST_P(AssistantName, IsTrimmedOrMirval) {
  remote()->ai_name.set("Old");
  profile(GetParam().reply);
  refresh_profile(app());
  EXPECT_EQ(remote()->ai_name.get(), GetParam().want);
}

// The Padded row shows trimming strips no-break and ideographic spaces and the newline, while the
// inner ASCII space stays.
INSTANTIATE_TEST_SUITE_P(
    Table, AssistantName,
    ::testing::Values(NameCase{"Plain", R"({"ai_name":"Ana"})", "Ana"},
                      NameCase{"Padded", R"({"ai_name":" \u00a0Ana Lu\u3000\n"})", "Ana Lu"},
                      NameCase{"OnlySpaces", R"({"ai_name":"   "})", "MIRVAL"},
                      NameCase{"Empty", R"({"ai_name":""})", "MIRVAL"},
                      NameCase{"Missing", R"({"ai_avatar_v":1})", "MIRVAL"},
                      NameCase{"NotAString", R"({"ai_name":7})", "MIRVAL"},
                      NameCase{"NotAnObject", R"(["Ana"])", "MIRVAL"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed /auth/me leaves the stored name alone rather than resetting it to the default.
TEST_F(ProfileTest, NoReplyKeepsTheName) {
  remote()->ai_name.set("Old");
  service->on("GET", "/auth/me", reply(500, R"({"ai_name":"Ana"})"));
  refresh_profile(app());
  EXPECT_EQ(remote()->ai_name.get(), "Old");
}

struct AddressCase {
  const char* name;
  std::string url;   // "{origin}" stands for the test service's origin
  std::string path;  // where the image is fetched from
};

class AvatarAddress : public ProfileTest, public ::testing::WithParamInterface<AddressCase> {};

// Each row checks where the image is fetched from, that the bytes are saved whole, and that path
// and version are recorded.
TEST_P(AvatarAddress, IsFetchedFromTheServiceAndSaved) {
  const AddressCase& c = GetParam();
  std::string url = c.url;
  // Replaces the eight characters of "{origin}" with the service origin, giving an absolute
  // address that points back at the test service.
  if (auto at = url.find("{origin}"); at != std::string::npos)
    url.replace(at, 8, service->origin());
  service->on("GET", c.path, reply(200, PNG, "image/png"));
  // The reply is built with dump_json so the substituted address is properly escaped.
  profile(dump_json(json{{"ai_avatar_url", url}, {"ai_avatar_v", 3}}));

  refresh_profile(app());

  EXPECT_EQ(downloads(c.path), 1u);
  EXPECT_EQ(mirval::testing::read_test_file(avatar_file()), PNG);
  EXPECT_EQ(remote()->ai_avatar.get(), avatar_file());
  // The version is recorded as its JSON text, so the number 3 becomes "3".
  EXPECT_EQ(remote()->ai_avatar_v.get(), "3");
  // The download carries no session token.
  EXPECT_FALSE(service->requests_to(c.path)[0].header("Authorization"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AvatarAddress,
    ::testing::Values(AddressCase{"Relative", "media/a.png", "/media/a.png"},
                      AddressCase{"LeadingSlash", "/media/a.png", "/media/a.png"},
                      AddressCase{"Absolute", "{origin}/cdn/a.png", "/cdn/a.png"},
                      // Only the lower-case "http" marks an absolute address.
                      AddressCase{"CapitalsAreRelative", "HTTPS://x/a.png", "/HTTPS://x/a.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AvatarAddressText, PutsTheOriginBeforeRelativeAddresses) {
  const std::string origin = "https://app.mirval.example";
  EXPECT_EQ(avatar_address(origin, "a.png"), "https://app.mirval.example/a.png");
  EXPECT_EQ(avatar_address(origin, "/a.png"), "https://app.mirval.example/a.png");
  EXPECT_EQ(avatar_address(origin, "https://cdn.example/a.png"), "https://cdn.example/a.png");
  EXPECT_EQ(avatar_address(origin, "http://cdn.example/a.png"), "http://cdn.example/a.png");
  EXPECT_EQ(avatar_address(origin, "httpx"), "httpx");
  EXPECT_EQ(avatar_address(origin, "Http://x"), "https://app.mirval.example/Http://x");
}

// The version is kept as the compact JSON text of whatever value is there: a string keeps its
// quotes and object keys come out sorted. A missing key gives no version, and a non-string address
// reads as empty.
TEST(AssistantProfileReply, TakesTheVersionAsItsJsonText) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"ai_avatar_v":12})", "12"},
      {R"({"ai_avatar_v":"12"})", "\"12\""},
      {R"({"ai_avatar_v":null})", "null"},
      {R"({"ai_avatar_v":{"b":1,"a":[1]}})", R"({"a":[1],"b":1})"},
      {R"({"ai_name":"x"})", std::nullopt},
  };
  for (const auto& [reply, want] : cases) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(read_assistant_profile(*parse_json(reply)).avatar_version, want);
  }
  EXPECT_EQ(read_assistant_profile(*parse_json(R"({"ai_avatar_url":5})")).avatar_url, "");
}

// The second refresh sees the same version and fetches nothing. The string "v1" is recorded as its
// quoted JSON text.
TEST_F(ProfileTest, TheSameVersionTwiceDownloadsOnce) {
  service->on("GET", "/a.png", reply(200, PNG, "image/png"));
  profile(R"({"ai_avatar_url":"/a.png","ai_avatar_v":"v1"})");
  refresh_profile(app());
  refresh_profile(app());
  EXPECT_EQ(downloads("/a.png"), 1u);
  EXPECT_EQ(remote()->ai_avatar_v.get(), "\"v1\"");

  // A new version fetches the image again and replaces the file whole.
  service->on("GET", "/a.png", reply(200, "second", "image/png"));
  profile(R"({"ai_avatar_url":"/a.png","ai_avatar_v":"v2"})");
  refresh_profile(app());
  EXPECT_EQ(downloads("/a.png"), 2u);
  EXPECT_EQ(mirval::testing::read_test_file(avatar_file()), "second");
}

// The 503 keeps the old path and version and writes no file, so the next refresh still sees
// version 2 as new and fetches it.
TEST_F(ProfileTest, AFailedDownloadIsTriedAgainAtTheNextRefresh) {
  remote()->ai_avatar.set("/old/avatar.png");
  remote()->ai_avatar_v.set("1");
  service->on("GET", "/a.png", reply(503, "busy", "text/plain"));
  profile(R"({"ai_avatar_url":"a.png","ai_avatar_v":2})");
  refresh_profile(app());
  EXPECT_EQ(remote()->ai_avatar.get(), "/old/avatar.png");
  EXPECT_EQ(remote()->ai_avatar_v.get(), "1");
  EXPECT_FALSE(path_exists(avatar_file()));

  service->on("GET", "/a.png", reply(200, PNG, "image/png"));
  refresh_profile(app());
  EXPECT_EQ(downloads("/a.png"), 2u);
  EXPECT_EQ(remote()->ai_avatar.get(), avatar_file());
  EXPECT_EQ(remote()->ai_avatar_v.get(), "2");
}

TEST_F(ProfileTest, AFailedWriteRecordsNothing) {
  // A folder in the file's place: the image cannot be written.
  ASSERT_TRUE(create_dirs(avatar_file()));
  service->on("GET", "/a.png", reply(200, PNG, "image/png"));
  profile(R"({"ai_avatar_url":"/a.png","ai_avatar_v":2})");
  refresh_profile(app());
  EXPECT_EQ(downloads("/a.png"), 1u);
  // Nothing is recorded, so a later refresh tries the download again.
  EXPECT_FALSE(remote()->ai_avatar_v.get());
  EXPECT_FALSE(remote()->ai_avatar.get());
}

struct SkipCase {
  const char* name;
  const char* reply;
  std::optional<std::string> recorded;
};

class AvatarNotFetched : public ProfileTest, public ::testing::WithParamInterface<SkipCase> {};

// `recorded` is both the version set before the refresh and the one expected after it.
TEST_P(AvatarNotFetched, WhenNothingNewIsOffered) {
  service->on("GET", "/a.png", reply(200, PNG, "image/png"));
  remote()->ai_avatar_v.set(GetParam().recorded);
  profile(GetParam().reply);
  refresh_profile(app());
  EXPECT_EQ(downloads("/a.png"), 0u);
  EXPECT_EQ(remote()->ai_avatar_v.get(), GetParam().recorded);
}

// No version offered with none recorded counts as unchanged. An empty, missing or non-string
// address is never fetched, even with a version offered.
INSTANTIATE_TEST_SUITE_P(
    Table, AvatarNotFetched,
    ::testing::Values(
        SkipCase{"NoVersionNoneRecorded", R"({"ai_avatar_url":"/a.png"})", std::nullopt},
        SkipCase{"SameVersion", R"({"ai_avatar_url":"/a.png","ai_avatar_v":4})", "4"},
        SkipCase{"EmptyAddress", R"({"ai_avatar_url":"","ai_avatar_v":4})", std::nullopt},
        SkipCase{"NoAddress", R"({"ai_avatar_v":4})", std::nullopt},
        SkipCase{"AddressNotAString", R"({"ai_avatar_url":["/a.png"],"ai_avatar_v":4})",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With 4 recorded and no version offered, the difference triggers one download and clears the
// recorded version. The second refresh then finds both absent and fetches nothing.
TEST_F(ProfileTest, AVersionThatWentAwayDiffersFromTheRecordedOne) {
  service->on("GET", "/a.png", reply(200, PNG, "image/png"));
  remote()->ai_avatar_v.set("4");
  profile(R"({"ai_avatar_url":"/a.png"})");
  refresh_profile(app());
  refresh_profile(app());
  EXPECT_EQ(downloads("/a.png"), 1u);
  EXPECT_FALSE(remote()->ai_avatar_v.get());
}

// The timed visits show /auth/me at 0, 60 and 120 seconds. The image fails at 0, is fetched again
// at 60, and is skipped at 120 because version 1 is recorded by then.
TEST_F(ProfileTest, TheLoopRefreshesEvery60sAndRetriesAFailedDownload) {
  script_quiet_service();
  timed("GET", "/a.png", reply(500, "", ""));
  timed("GET", "/auth/me", reply(200, R"({"ai_avatar_url":"/a.png","ai_avatar_v":1})"));
  for (int pass = 0; pass < 15; ++pass) ASSERT_TRUE(timed_out_pass());
  timed("GET", "/a.png", reply(200, PNG, "image/png"));
  for (int pass = 0; pass < 16; ++pass) ASSERT_TRUE(timed_out_pass());

  std::vector<Visit> fetched;
  for (const auto& v : visits()) {
    if (v.target == "/auth/me" || v.target == "/a.png") fetched.push_back(v);
  }
  EXPECT_EQ(fetched, (std::vector<Visit>{{0, "GET", "/auth/me"},
                                         {0, "GET", "/a.png"},
                                         {60, "GET", "/auth/me"},
                                         {60, "GET", "/a.png"},
                                         {120, "GET", "/auth/me"}}));
  EXPECT_EQ(remote()->ai_avatar_v.get(), "1");
}

// The most memory the process ever held, in KiB: each case runs in a process of its own.
long peak_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is a high-water mark, so a difference shows only growth beyond the earlier peak.
  return usage.ru_maxrss;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  // A folder that cannot be opened yields an empty list.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
  }
  // readdir gives no set order, so sorting lets two listings compare equal.
  std::sort(out.begin(), out.end());
  return out;
}

// Builds a 200 image/png reply with a streamed body of size bytes, each 'x', sent chunked or with
// its length given, as the flag says.
Reply streamed_image(std::uint64_t size, bool chunked) {
  Reply r{200, "", "image/png"};
  r.streamed = Reply::Streamed{size, 'x', "", chunked};
  return r;
}

struct LargeCase {
  const char* name;
  bool chunked;  // the size is learnt only by reading
};

class TooLargeAvatar : public ProfileTest, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(TooLargeAvatar, LeavesNoFileHoldsNoImageAndIsNotFetchedAgain) {
  // Sixteen times the cap: held whole, it would show in the peak many times over.
  constexpr std::uint64_t SIZE = std::uint64_t{64} << 20;
  service->on("GET", "/big.png", streamed_image(SIZE, GetParam().chunked));
  profile(R"({"ai_avatar_url":"/big.png","ai_avatar_v":2})");
  const auto before = names_in(t.local_dir());
  const long peak_before = peak_kib();

  refresh_profile(app());

  // 24 * 1024 KiB is 24 MiB, well under the 64 MiB body, so the download must not be buffered
  // whole.
  EXPECT_LT(peak_kib() - peak_before, 24 * 1024);
  EXPECT_FALSE(path_exists(avatar_file()));
  // Not a part of it either, under any name.
  EXPECT_EQ(names_in(t.local_dir()), before);
  EXPECT_FALSE(remote()->ai_avatar.get());
  // The version is recorded although nothing was saved, so the next refresh does not fetch the
  // same oversized image again.
  EXPECT_EQ(remote()->ai_avatar_v.get(), "2");

  refresh_profile(app());
  EXPECT_EQ(downloads("/big.png"), 1u);
  // A new version is worth a new try.
  service->on("GET", "/big.png", reply(200, PNG, "image/png"));
  // Version 3 differs from the recorded 2, so the image is tried again and this time saved.
  profile(R"({"ai_avatar_url":"/big.png","ai_avatar_v":3})");
  refresh_profile(app());
  EXPECT_EQ(downloads("/big.png"), 2u);
  EXPECT_EQ(mirval::testing::read_test_file(avatar_file()), PNG);
}

INSTANTIATE_TEST_SUITE_P(Table, TooLargeAvatar,
                         ::testing::Values(LargeCase{"Announced", false},
                                           LargeCase{"Chunked", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A body exactly MAX_AVATAR_BYTES long is accepted, so the cap is inclusive. The saved file may be
// read and written by its owner only.
TEST_F(ProfileTest, AnAvatarAtTheCapIsStreamedToAPrivateFile) {
  service->on("GET", "/a.png", streamed_image(MAX_AVATAR_BYTES, true));
  profile(R"({"ai_avatar_url":"/a.png","ai_avatar_v":1})");
  refresh_profile(app());
  EXPECT_EQ(mirval::testing::read_test_file(avatar_file()), std::string(MAX_AVATAR_BYTES, 'x'));
  EXPECT_EQ(remote()->ai_avatar.get(), avatar_file());
  struct stat st {};
  ASSERT_EQ(::stat(avatar_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// An oversized version 2 leaves the version-1 file and its path in place, while the recorded
// version moves to 2.
TEST_F(ProfileTest, ATooLargeAvatarKeepsTheImageHeldBefore) {
  service->on("GET", "/a.png", reply(200, PNG, "image/png"));
  profile(R"({"ai_avatar_url":"/a.png","ai_avatar_v":1})");
  refresh_profile(app());
  service->on("GET", "/a.png", streamed_image(MAX_AVATAR_BYTES + 1, true));
  profile(R"({"ai_avatar_url":"/a.png","ai_avatar_v":2})");
  refresh_profile(app());
  EXPECT_EQ(mirval::testing::read_test_file(avatar_file()), PNG);
  EXPECT_EQ(remote()->ai_avatar.get(), avatar_file());
  EXPECT_EQ(remote()->ai_avatar_v.get(), "2");
}

}  // namespace
}  // namespace mirval::remote
