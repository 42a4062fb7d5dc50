#include "native/service_files.h"

#include <gtest/gtest.h>

#include "common/url.h"
#include "remote/remote_fixture.h"
#include "support/shell_app.h"

namespace mirval::native {
namespace {

constexpr std::string_view WEB_HOST = "app.mirval.example";

struct FileUrlCase {
  const char* name;
  const char* url;
  bool want;
};

class IsServiceFileUrl : public ::testing::TestWithParam<FileUrlCase> {};

TEST_P(IsServiceFileUrl, Decides) {
  const auto& c = GetParam();
  auto url = parse_url(c.url);
  ASSERT_TRUE(url) << c.url;
  EXPECT_EQ(is_service_file_url(WEB_HOST, *url), c.want) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsServiceFileUrl,
    ::testing::Values(
        FileUrlCase{"FourSegments", "https://app.mirval.example/api/files/a/b", true},
        FileUrlCase{"CaseOfPathAndExtension", "https://app.mirval.example/API/Files/a/b.PDF", true},
        FileUrlCase{"TrailingSlashIsAFourthSegment", "https://app.mirval.example/api/files/a/",
                    true},
        FileUrlCase{"PortQueryFragmentAndCredentialsIgnored",
                    "https://u:p@app.mirval.example:8443/api/files/a/b?x=1#y", true},
        FileUrlCase{"HostLetterCase", "https://APP.Mirval.Example/api/files/a/b", true},
        FileUrlCase{"ThreeSegments", "https://app.mirval.example/api/files/a", false},
        FileUrlCase{"HtmlPage", "https://app.mirval.example/api/files/a/b.HTML", false},
        FileUrlCase{"HtmPage", "https://app.mirval.example/api/files/a/b.htm", false},
        FileUrlCase{"PlainHttp", "http://app.mirval.example/api/files/a/b", false},
        FileUrlCase{"OtherHost", "https://files.mirval.example/api/files/a/b", false},
        FileUrlCase{"BareDomain", "https://mirval.example/api/files/a/b", false},
        FileUrlCase{"HostWithEvilPrefix", "https://evilapp.mirval.example/api/files/a/b", false},
        FileUrlCase{"HostAsPrefixOfAnother", "https://app.mirval.example.evil.com/api/files/a/b",
                    false},
        FileUrlCase{"UserinfoTrick", "https://app.mirval.example@evil.com/api/files/a/b", false},
        FileUrlCase{"BackslashEndsTheHost", "https://evil.com\\@app.mirval.example/api/files/a/b",
                    false},
        FileUrlCase{"OtherPrefix", "https://app.mirval.example/api/filesx/a/b", false},
        FileUrlCase{"DotSegmentsResolvedFirst", "https://app.mirval.example/api/files/../../x/a/b",
                    false},
        FileUrlCase{"EncodedSlashIsNoSeparator", "https://app.mirval.example/api/files/a%2Fb",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  const char* url;
  const char* want;
};

class FileNameFromUrl : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameFromUrl, Names) {
  const auto& c = GetParam();
  auto url = parse_url(c.url);
  ASSERT_TRUE(url) << c.url;
  EXPECT_EQ(file_name_from_url(*url), c.want) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileNameFromUrl,
    ::testing::Values(
        NameCase{"LastSegment", "https://h.example/api/files/a/report.pdf", "report.pdf"},
        NameCase{"PercentDecoded", "https://h.example/api/files/a/a%20b.pdf", "a b.pdf"},
        NameCase{"QuestionMarkRemoved", "https://h.example/api/files/a/report%3F.pdf",
                 "report.pdf"},
        NameCase{"HiddenAfterDecoding", "https://h.example/api/files/a/%2E%2Ehidden", "file"},
        NameCase{"Hidden", "https://h.example/api/files/a/.bashrc", "file"},
        NameCase{"TrailingSlash", "https://h.example/api/files/a/", "file"},
        NameCase{"OnlyForbiddenCharacters", "https://h.example/x/%3C%3E%3A%22%7C%2A", "file"},
        NameCase{"OnlyWhiteSpace", "https://h.example/x/%20%E3%80%80%09", "file"},
        NameCase{"WhiteSpaceKeptInside", "https://h.example/x/%20a%20", " a "},
        NameCase{"EncodedSeparatorsRemoved", "https://h.example/x/a..%2F..%5Cetc%2Fpasswd",
                 "a....etcpasswd"},
        NameCase{"EncodedTraversalIsHidden", "https://h.example/x/..%2F..%2Fetc", "file"},
        NameCase{"NulAndControlsRemoved", "https://h.example/x/a%00b%0D%0Ac%7F%C2%85d.txt",
                 "abcd.txt"},
        NameCase{"InvalidUtf8BecomesReplacement", "https://h.example/x/a%FFb",
                 "a\xEF\xBF\xBD"
                 "b"},
        NameCase{"NonAsciiKept", "https://h.example/x/%C3%A9t%C3%A9.txt", "\xC3\xA9t\xC3\xA9.txt"},
        NameCase{"BadEscapeKept", "https://h.example/x/100%25%zz", "100%%zz"},
        NameCase{"OpaquePath", "mailto:someone@h.example", "file"}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(ServiceFiles, UseTheWebHostInForce) {
  testing::ShellApp t;
  auto url = parse_url("https://app.mirval.example/api/files/a/b");
  ASSERT_TRUE(url);
  EXPECT_TRUE(is_service_file_url(t.app(), *url));
}

class DownloadBytes : public remote::testing::RemoteTest {
 protected:
  std::optional<std::string> download(const std::string& path) {
    auto url = parse_url(service->origin() + path);
    EXPECT_TRUE(url);
    return download_bytes(app(), *url);
  }
};

TEST_F(DownloadBytes, GivesTheBodyAsItCameWithoutTheToken) {
  hold(remote::testing::jwt(R"({"sub":"u1"})"));
  const std::string bytes("\x89PNG\0\xff\r\n", 8);
  remote::testing::Reply reply;
  reply.body = bytes;
  reply.content_type = "image/png";
  service->on("GET", "/media/a b.png", reply);
  EXPECT_EQ(download("/media/a b.png?v=1"), bytes);
  auto sent = service->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/media/a%20b.png?v=1");
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_EQ(sent[0].header("X-Mirval-App"), "windows");
}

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

}  // namespace
}  // namespace mirval::native
