#include "common/url.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "common/percent_encoding.h"

namespace mirval {
namespace {

// The inputs of urltestdata.json are JavaScript strings. A lone surrogate in one reaches the
// URL parser as U+FFFD (the USVString conversion), and JSON readers for UTF-8 refuse it, so the
// escapes of lone surrogates are rewritten to that replacement before the file is read.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, char low, char high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    char d = static_cast<char>(text[i + 2] | 0x20);
    char r = static_cast<char>(text[i + 3] | 0x20);
    return d == 'd' && r >= low && r <= high;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append(text, i, 2);
      i += 2;
    } else if (surrogate_at(i, '8', 'b') && surrogate_at(i + 6, 'c', 'f')) {
      out.append(text, i, 12);
      i += 12;
    } else if (surrogate_at(i, '8', 'b') || surrogate_at(i, 'c', 'f')) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string testdata_path() {
  if (const char* path = std::getenv("MIRVAL_URL_TESTDATA"); path && *path) return path;
  return MIRVAL_SHARED_TESTDATA "/url/urltestdata.json";
}

// Empty when `entry` passes, else what differs.
std::string check_entry(const json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  std::optional<Result<Url>> base;
  if (entry.at("base").is_string()) base.emplace(parse_url(entry.at("base").get<std::string>()));
  const bool want_failure = entry.value("failure", false);
  if (base && !*base) return want_failure ? "" : "base failed: " + base->error().message;
  auto url = parse_url(input, base ? &**base : nullptr);
  if (want_failure) return url ? "parsed as " + url->href() + ", want failure" : "";
  if (!url) return "failed: " + url.error().message;
  const std::pair<const char*, std::string> got[] = {
      {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
      {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
      {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
      {"hash", url->hash()},         {"origin", url->origin()},
  };
  std::string mismatch;
  for (const auto& [key, value] : got) {
    if (!entry.contains(key)) continue;  // only some entries give an origin
    const std::string want = entry.at(key).get<std::string>();
    if (value != want)
      mismatch += std::string(key) + ": got \"" + value + "\" want \"" + want + "\"; ";
  }
  return mismatch;
}

// The entries of urltestdata.json, or nullopt when the file is absent.
std::optional<Result<json>> load_testdata() {
  auto text = read_file(testdata_path());
  if (!text) return std::nullopt;
  return parse_json(replace_lone_surrogate_escapes(*text));
}

TEST(UrlParser, PassesUrlTestData) {
  auto data = load_testdata();
  if (!data) GTEST_SKIP() << "no URL test data at " << testdata_path();
  ASSERT_TRUE(*data) << data->error().message;
  ASSERT_TRUE((*data)->is_array());
  int passed = 0;
  int failed = 0;
  for (const auto& entry : **data) {
    if (entry.is_string()) continue;  // a comment
    const std::string mismatch = check_entry(entry);
    if (mismatch.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    ADD_FAILURE() << "input " << js_string(entry.at("input").get<std::string>()) << " base "
                  << dump_json(entry.at("base")) << ": " << mismatch;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
}

// What a URL serializes to must parse back to the same URL, or a URL that is stored and read
// again (settings, links handed to another instance) would change on the way.
TEST(UrlParser, ReparsesItsOwnSerialization) {
  auto data = load_testdata();
  if (!data) GTEST_SKIP() << "no URL test data at " << testdata_path();
  ASSERT_TRUE(*data) << data->error().message;
  for (const auto& entry : **data) {
    if (entry.is_string() || entry.value("failure", false)) continue;
    std::optional<Result<Url>> base;
    if (entry.at("base").is_string()) base.emplace(parse_url(entry.at("base").get<std::string>()));
    auto url = parse_url(entry.at("input").get<std::string>(), base && *base ? &**base : nullptr);
    if (!url) continue;  // reported by PassesUrlTestData
    const std::string href = url->href();
    auto again = parse_url(href);
    ASSERT_TRUE(again) << href << ": " << again.error().message;
    EXPECT_EQ(again->href(), href);
    EXPECT_EQ(again->origin(), url->origin()) << href;
  }
}

// Cases that decide where the program sends a person or whom it trusts; each is a trick a page
// or a link could try.
TEST(UrlParser, ReadsHostsTheWayBrowsersDo) {
  struct Case {
    const char* name;
    std::string input;
    std::string href;
    std::string hostname;
    std::string origin;
  };
  // Four labels of 71 code points: each is past the DNS limit of 63 and the name past 253.
  const std::string long_label = "\u00FC" + std::string(70, 'a');
  const std::string long_labels =
      long_label + "." + long_label + "." + long_label + "." + long_label;
  const std::string ascii_label = "xn--" + std::string(70, 'a') + "-tgh";
  const std::string long_ascii =
      ascii_label + "." + ascii_label + "." + ascii_label + "." + ascii_label;
  const Case cases[] = {
      // In special URLs "\" is a "/", so it ends the authority: the "@" is in the path.
      {"backslash_ends_authority", "https://app.example\\@evil.test/",
       "https://app.example/@evil.test/", "app.example", "https://app.example"},
      {"backslashes_as_slashes", "https:\\\\evil.test\\a\\b", "https://evil.test/a/b", "evil.test",
       "https://evil.test"},
      {"slashes_after_scheme_ignored", "https:///\\//evil.test/", "https://evil.test/", "evil.test",
       "https://evil.test"},
      // Tabs and newlines vanish anywhere, leading and trailing C0 and space are trimmed.
      {"tab_newline_stripped", " ht\ttp://app.exa\nmple/p\ra\t\n", "http://app.example/pa",
       "app.example", "http://app.example"},
      {"scheme_broken_over_lines", "java\nscript:alert(1)", "javascript:alert(1)", "", "null"},
      // Everything before the last "@" of the authority is userinfo.
      {"userinfo_before_host", "https://app.example@evil.test/", "https://app.example@evil.test/",
       "evil.test", "https://evil.test"},
      {"userinfo_with_password", "https://app.example:443@evil.test/",
       "https://app.example:443@evil.test/", "evil.test", "https://evil.test"},
      {"two_at_signs", "https://a@app.example@evil.test/", "https://a%40app.example@evil.test/",
       "evil.test", "https://evil.test"},
      // Every IPv4 number form names the same loopback address.
      {"ipv4_hex_two_numbers", "http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1",
       "http://127.0.0.1"},
      {"ipv4_one_decimal", "http://2130706433/", "http://127.0.0.1/", "127.0.0.1",
       "http://127.0.0.1"},
      {"ipv4_octal", "http://0177.0.0.01/", "http://127.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
      {"ipv4_one_hex_number", "http://0X7F000001./", "http://127.0.0.1/", "127.0.0.1",
       "http://127.0.0.1"},
      {"ipv4_percent_encoded", "http://%30x7f.1/", "http://127.0.0.1/", "127.0.0.1",
       "http://127.0.0.1"},
      {"ipv6_mapped_ipv4", "http://[::FFFF:127.0.0.1]:8080/", "http://[::ffff:7f00:1]:8080/",
       "[::ffff:7f00:1]", "http://[::ffff:7f00:1]:8080"},
      // Hosts compare in their IDNA form: case, width and dot variants all fold together.
      {"uppercase_host", "https://APP.Mirval.EXAMPLE/", "https://app.mirval.example/",
       "app.mirval.example", "https://app.mirval.example"},
      {"fullwidth_host",
       "https://\uFF41\uFF50\uFF50\u3002\uFF4D\uFF49\uFF52\uFF56\uFF41\uFF4C\uFF0E"
       "\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45/",
       "https://app.mirval.example/", "app.mirval.example", "https://app.mirval.example"},
      {"unicode_host_to_punycode", "https://B\u00FCcher.example/", "https://xn--bcher-kva.example/",
       "xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      // The Standard's IDNA options: nontransitional (ß stays ß), no STD3 rules, no hyphen or
      // DNS length checks.
      {"sharp_s_nontransitional", "https://fa\u00DF.example/", "https://xn--fa-hia.example/",
       "xn--fa-hia.example", "https://xn--fa-hia.example"},
      {"idna_underscore_allowed", "https://\u00FC_x.example/", "https://xn--_x-wka.example/",
       "xn--_x-wka.example", "https://xn--_x-wka.example"},
      {"idna_hyphens_allowed", "https://-\u00FC-.ab--c\u00FC.example/",
       "https://xn-----xka.xn--ab--c-ova.example/", "xn-----xka.xn--ab--c-ova.example",
       "https://xn-----xka.xn--ab--c-ova.example"},
      {"idna_empty_label_allowed", "https://\u00FC..example/", "https://xn--tda..example/",
       "xn--tda..example", "https://xn--tda..example"},
      {"idna_long_labels_allowed", "https://" + long_labels + "/", "https://" + long_ascii + "/",
       long_ascii, "https://" + long_ascii},
      {"percent_encoded_unicode_host", "https://b%C3%BCcher.example/",
       "https://xn--bcher-kva.example/", "xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"default_port_dropped", "https://app.example:0443/", "https://app.example/", "app.example",
       "https://app.example"},
      {"encoded_dot_segments", "https://app.example/a/%2e%2E/%2e/b", "https://app.example/b",
       "app.example", "https://app.example"},
      // Only an http(s) URL inside a blob URL gives it a tuple origin.
      {"blob_of_https", "blob:https://app.example/1f2e", "blob:https://app.example/1f2e", "",
       "https://app.example"},
      {"blob_of_mirval", "blob:mirval://localhost/1f2e", "blob:mirval://localhost/1f2e", "",
       "null"},
      {"blob_of_ws", "blob:ws://app.example/1f2e", "blob:ws://app.example/1f2e", "", "null"},
      {"file_origin_opaque", "file:///C|/x/../../y", "file:///C:/y", "", "null"},
      // Ill-formed UTF-8 reads as U+FFFD.
      {"ill_formed_utf8_in_path", "https://app.example/\xFF\xC3",
       "https://app.example/%EF%BF%BD%EF%BF%BD", "app.example", "https://app.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(UrlParser, ParsesTheProgramsOwnScheme) {
  auto url = parse_url("mirval://auth-done/x?y=1#z");
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->scheme(), "mirval");
  EXPECT_FALSE(url->is_special());
  EXPECT_EQ(url->host_kind(), HostKind::Opaque);
  EXPECT_EQ(url->hostname(), "auth-done");
  EXPECT_EQ(url->path_segments(), std::vector<std::string>{"x"});
  EXPECT_EQ(url->query(), "y=1");
  EXPECT_EQ(url->fragment(), "z");
  EXPECT_EQ(url->origin(), "null");

  // A non-special host keeps its case and is not run through IDNA.
  auto upper = parse_url("mirval://Auth-Done");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->href(), "mirval://Auth-Done");
  EXPECT_TRUE(upper->path_segments().empty());

  auto relative = parse_url("../approval.html?k=1", &*url);
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_EQ(relative->href(), "mirval://auth-done/approval.html?k=1");

  auto opaque = parse_url("mirval:auth-done");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->opaque_path(), "auth-done");
  EXPECT_EQ(opaque->host_kind(), std::nullopt);

  // "\" is not a slash outside special URLs, and a host may not hold it.
  auto backslash = parse_url("mirval://auth-done\\x");
  ASSERT_FALSE(backslash);
  EXPECT_EQ(backslash.error().message, "invalid domain character");
}

TEST(UrlParser, ReportsHostKinds) {
  struct Case {
    const char* name;
    const char* input;
    std::optional<HostKind> kind;
  };
  const Case cases[] = {
      {"domain", "https://app.example/", HostKind::Domain},
      {"ipv4", "http://10.1/", HostKind::Ipv4},
      {"ipv6", "http://[2001:db8::1]/", HostKind::Ipv6},
      {"opaque", "mirval://localhost/", HostKind::Opaque},
      {"empty_file", "file:///etc/hosts", HostKind::Empty},
      {"localhost_file_is_empty", "file://LOCALHOST/etc/hosts", HostKind::Empty},
      {"empty_non_special", "sc:///x", HostKind::Empty},
      {"none", "mailto:a@b.example", std::nullopt},
      {"none_path_only", "sc:/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->host_kind(), c.kind);
  }
}

// The texts a page sees when a URL it passed is refused.
TEST(UrlParser, NamesEachFailure) {
  struct Case {
    const char* name;
    std::string input;
    const char* base;
    const char* message;
  };
  const Case cases[] = {
      {"relative_no_base", "/settings.html", nullptr, "relative URL without a base"},
      {"relative_opaque_base", "x", "mailto:a@b.example", "relative URL without a base"},
      {"no_host", "https://", nullptr, "empty host"},
      {"no_host_after_userinfo", "https://user@/x", nullptr, "empty host"},
      {"no_host_before_port", "https://:443/", nullptr, "empty host"},
      {"port_too_large", "https://app.example:65536/", nullptr, "invalid port number"},
      {"port_not_digits", "https://app.example:44x/", nullptr, "invalid port number"},
      {"space_in_host", "https://app .example/", nullptr, "invalid domain character"},
      {"encoded_percent_in_host", "https://app%2525.example/", nullptr, "invalid domain character"},
      {"encoded_slash_in_host", "https://evil.test%2F.app.example/", nullptr,
       "invalid domain character"},
      {"ipv4_number_too_large", "http://127.0.0.256/", nullptr, "invalid IPv4 address"},
      {"ipv4_five_numbers", "http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
      {"ipv4_ends_in_number", "http://app.example.0x1/", nullptr, "invalid IPv4 address"},
      {"ipv6_unclosed", "http://[::1/", nullptr, "invalid IPv6 address"},
      {"ipv6_two_compressions", "http://[1::2::3]/", nullptr, "invalid IPv6 address"},
      {"idna_disallowed", "https://a\uFFFDb.example/", nullptr,
       "invalid international domain name"},
      // CheckBidi: a label with right-to-left letters must not start left-to-right.
      {"idna_bidi_mixed", "https://a\u05D0.example/", nullptr, "invalid international domain name"},
      // CheckJoiners: a zero width joiner only after a virama.
      {"idna_joiner_out_of_context", "https://a\u200Db.example/", nullptr,
       "invalid international domain name"},
      {"idna_maps_to_nothing", "https://%C2%AD/", nullptr, "invalid international domain name"},
      {"idna_bad_punycode", "https://xn--a.example/", nullptr, "invalid international domain name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Result<Url>> base;
    if (c.base) {
      base.emplace(parse_url(c.base));
      ASSERT_TRUE(*base);
    }
    auto url = parse_url(c.input, base ? &**base : nullptr);
    ASSERT_FALSE(url) << url->href();
    EXPECT_EQ(url.error().message, c.message);
  }
}

TEST(UrlPercentEncoding, EncodesAndDecodes) {
  EXPECT_EQ(utf8_percent_encode("a b&c=d/\xC3\xA9", PercentEncodeSet::Component),
            "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(utf8_percent_encode("a b'~", PercentEncodeSet::FormUrlencoded), "a%20b%27%7E");
  EXPECT_EQ(utf8_percent_encode("/a?b#c", PercentEncodeSet::Path), "/a%3Fb%23c");
  // A "%" without two hex digits after it is kept as it is.
  EXPECT_EQ(percent_decode("%41%4a%zz%4%"), "AJ%zz%4%");
  EXPECT_EQ(percent_decode("%00%FF"), std::string("\x00\xFF", 2));
}

TEST(UrlPercentEncoding, AllButUnreservedKeepsOnlyUnreservedBytes) {
  const auto encode = [](std::string_view text) {
    return utf8_percent_encode(text, PercentEncodeSet::AllButUnreserved);
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(encode(":/?=& "), "%3A%2F%3F%3D%26%20");
  EXPECT_EQ(encode("https://a.example/x?y=1&z=2"), "https%3A%2F%2Fa.example%2Fx%3Fy%3D1%26z%3D2");
  EXPECT_EQ(encode("\xC3\xA9!*'()%"), "%C3%A9%21%2A%27%28%29%25");
}

}  // namespace
}  // namespace mirval
