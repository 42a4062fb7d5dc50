/*
 * Table-driven tests pin down two URL checks. is_service_file_url decides whether a parsed URL is
 * a file on the web app's host under /api/files. file_name_from_url turns a URL's last path
 * segment into a name to save under. Each row is first parsed with parse_url and asserted to
 * parse, so a failure points at the decision rather than the parser. The last test passes the app
 * instead of a host, which exercises the overload that takes its host from the shell app.
 */
#include "webview/service_file_urls.h"

#include <gtest/gtest.h>

#include "common/url.h"
#include "support/shell_app.h"

namespace mirval::webview {
namespace {

// Host the host-matching rows are judged against; the HostLetterCase row shows that a URL
// differing only in letter case still matches it.
constexpr std::string_view WEB_HOST = "app.mirval.example";

// One row: a name that becomes the gtest case suffix, the URL text, and the expected decision.
struct FileUrlCase {
  const char* name;
  const char* url;
  bool want;
};

class IsServiceFileUrl : public ::testing::TestWithParam<FileUrlCase> {};

// ASSERT stops the row if parse_url rejects the text, so every row must be a URL the parser
// accepts, including the backslash and encoded-slash ones.
TEST_P(IsServiceFileUrl, Decides) {
  const auto& c = GetParam();
  auto url = parse_url(c.url);
  ASSERT_TRUE(url) << c.url;
  EXPECT_EQ(is_service_file_url(WEB_HOST, *url), c.want) << c.url;
}

// The rows show the rule. The scheme must be https, and the host must equal WEB_HOST, ignoring
// letter case, port, userinfo, query and fragment. The path must have four segments starting
// api/files in any case; three are too few, and a trailing slash counts as an empty fourth. The
// last segment must not end in .html or .htm in either case. Dot segments are resolved first, so
// ../../ climbs out of /api/files, and %2F stays inside one segment.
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

// One row for file_name_from_url: the URL and the exact name expected back.
struct NameCase {
  const char* name;
  const char* url;
  const char* want;
};

class FileNameFromUrl : public ::testing::TestWithParam<NameCase> {};

// file_name_from_url takes only the URL and no host, so these rows may use any host and path.
TEST_P(FileNameFromUrl, Names) {
  const auto& c = GetParam();
  auto url = parse_url(c.url);
  ASSERT_TRUE(url) << c.url;
  EXPECT_EQ(file_name_from_url(*url), c.want) << c.url;
}

// The rows show the result: the last path segment is percent-decoded, and separators, controls,
// format characters and some punctuation are dropped. Invalid UTF-8 becomes U+FFFD, and bad
// escapes are kept as written, so 100%25%zz gives 100%%zz. A name that ends up empty, all white
// space or starting with a dot becomes "file", while inner and edge spaces otherwise survive. For
// example, ..%2F..%2Fetc decodes to ../../etc, dropping the slashes leaves ....etc, and the
// leading dot turns it into "file".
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
        // U+202E would make "fdp.exe" read "exe.pdf"; U+200B, U+2066 and U+FEFF are as invisible.
        NameCase{"FormatCharactersRemoved",
                 "https://h.example/x/%E2%80%AEfdp.exe%E2%80%8B%E2%81%A6%EF%BB%BF", "fdp.exe"},
        // Letters whose first UTF-8 byte carries its value's high bits (U+041E, U+FF21) stay.
        NameCase{"LettersOfEveryLengthKept",
                 "https://h.example/x/%D0%9E%D1%82%D1%87%D1%91%D1%82%EF%BC%A1%F0%9F%93%84.pdf",
                 "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xEF\xBC\xA1\xF0\x9F\x93\x84.pdf"},
        NameCase{"NulAndControlsRemoved", "https://h.example/x/a%00b%0D%0Ac%7F%C2%85d.txt",
                 "abcd.txt"},
        NameCase{"InvalidUtf8BecomesReplacement", "https://h.example/x/a%FFb",
                 "a\xEF\xBF\xBD"
                 "b"},
        NameCase{"NonAsciiKept", "https://h.example/x/%C3%A9t%C3%A9.txt", "\xC3\xA9t\xC3\xA9.txt"},
        NameCase{"BadEscapeKept", "https://h.example/x/100%25%zz", "100%%zz"},
        NameCase{"OpaquePath", "mailto:someone@h.example", "file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The app overload takes the host from ShellApp, so this URL is accepted only if that host is
// app.mirval.example.
TEST(ServiceFiles, UseTheWebHostInForce) {
  testing::ShellApp t;
  auto url = parse_url("https://app.mirval.example/api/files/a/b");
  ASSERT_TRUE(url);
  EXPECT_TRUE(is_service_file_url(t.app(), *url));
}

}  // namespace
}  // namespace mirval::webview
