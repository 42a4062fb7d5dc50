// The basic URL parser of https://url.spec.whatwg.org/#concept-basic-url-parser, without state
// override (the URL API's setters are not needed). Each state is a method named after it; the
// step numbers in the comments are the Standard's.
#include "common/url.h"

#include <cstddef>

#include "common/percent_encoding.h"
#include "common/text.h"

namespace mirval {
namespace {

constexpr const char* RELATIVE_WITHOUT_BASE = "relative URL without a base";
constexpr const char* EMPTY_HOST = "empty host";
constexpr const char* INVALID_PORT = "invalid port number";

// The EOF code point.
constexpr int END = -1;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower_char(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower_char(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ascii_case_insensitive(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ascii_case_insensitive(s, ".%2e") ||
         equals_ascii_case_insensitive(s, "%2e.") || equals_ascii_case_insensitive(s, "%2e%2e");
}

bool contains_tab_or_newline(std::string_view text) {
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);

 private:
  UrlParser(std::string_view input, const Url* base) : m_input(input), m_base(base) {}

  Result<Url> run();
  Result<void> step(int c);

  Result<void> scheme_start_state(int c);
  Result<void> scheme_state(int c);
  Result<void> no_scheme_state(int c);
  Result<void> special_relative_or_authority_state(int c);
  Result<void> path_or_authority_state(int c);
  Result<void> relative_state(int c);
  Result<void> relative_slash_state(int c);
  Result<void> special_authority_slashes_state(int c);
  Result<void> special_authority_ignore_slashes_state(int c);
  Result<void> authority_state(int c);
  Result<void> host_state(int c);
  Result<void> port_state(int c);
  Result<void> file_state(int c);
  Result<void> file_slash_state(int c);
  Result<void> file_host_state(int c);
  Result<void> path_start_state(int c);
  Result<void> path_state(int c);
  Result<void> opaque_path_state(int c);
  Result<void> query_state(int c);
  Result<void> fragment_state(int c);

  void set_scheme(std::string scheme);
  // Appends the code units from the current one up to `end`, percent-encoded under `set`, and
  // leaves the pointer on the last of them.
  void encode_run(std::string& out, std::size_t end, PercentEncodeSet set);
  // https://url.spec.whatwg.org/#shorten-a-urls-path
  void shorten_path();
  // True when the input after the current code point starts with `prefix`.
  bool remaining_starts_with(char prefix) const;
  // The input from the current code point to the end.
  std::string_view rest() const;
  // A special URL ends its authority and path segments at "\" as well as at "/".
  bool is_slash(int c) const { return c == '/' || (m_special && c == '\\'); }
  // The end of the authority, of the host and of a path segment.
  bool ends_component(int c) const { return c == END || is_slash(c) || c == '?' || c == '#'; }
  // Where the run of code units from the current one on that `more` accepts ends. The states
  // that only collect code points take a whole run in one step and leave the pointer on its
  // last code unit, which is what stepping through it one at a time would do.
  template <typename Predicate>
  std::size_t run_end(Predicate more) const {
    auto end = static_cast<std::size_t>(m_pointer);
    while (end < m_input.size() && more(static_cast<unsigned char>(m_input[end]))) ++end;
    return end;
  }
  void start_query() {
    m_url.m_query.emplace();
    m_state = State::Query;
  }
  void start_fragment() {
    m_url.m_fragment.emplace();
    m_state = State::Fragment;
  }
  // What becomes of the base's path when the input goes on with a path of its own: the relative
  // state shortens it, the file state too unless the rest starts with a Windows drive letter.
  enum class BasePath { Shorten, ShortenUnlessDriveLetter };
  // The end of relative state step 5 and file state step 4, once the base's parts are copied.
  void continue_after_base(int c, BasePath base_path);

  std::string_view m_input;  // outlives the parser
  const Url* m_base;
  Url m_url;
  bool m_special = false;
  State m_state = State::SchemeStart;
  std::string m_buffer;
  std::ptrdiff_t m_pointer = 0;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
};

Result<Url> UrlParser::parse(std::string_view raw, const Url* base) {
  // The Standard works on scalar values, so ill-formed UTF-8 is read as U+FFFD first.
  std::string storage;
  std::string_view text = raw;
  if (!is_ascii(raw) && !is_valid_utf8(raw)) {
    storage = lossy_utf8(raw);
    text = storage;
  }
  // https://url.spec.whatwg.org/#concept-basic-url-parser step 1: strip leading and trailing
  // C0 control or space.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // Step 2: ASCII tab or newline anywhere is dropped, so a URL broken over lines still parses
  // as one. Most input has none and is read in place.
  if (contains_tab_or_newline(text)) {
    std::string input;
    input.reserve(text.size());
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r') input += c;
    }
    storage = std::move(input);
    text = storage;
  }
  UrlParser parser(text, base);
  return parser.run();
}

Result<Url> UrlParser::run() {
  // After each state, stop at EOF, else move on by one code point. A state may move the
  // pointer back, so EOF can be visited more than once.
  const auto size = static_cast<std::ptrdiff_t>(m_input.size());
  for (m_pointer = 0;; ++m_pointer) {
    int c = m_pointer < size ? static_cast<unsigned char>(m_input[m_pointer]) : END;
    TRY(step(c));
    if (m_pointer >= size) break;
  }
  return std::move(m_url);
}

Result<void> UrlParser::step(int c) {
  switch (m_state) {
    case State::SchemeStart:
      return scheme_start_state(c);
    case State::Scheme:
      return scheme_state(c);
    case State::NoScheme:
      return no_scheme_state(c);
    case State::SpecialRelativeOrAuthority:
      return special_relative_or_authority_state(c);
    case State::PathOrAuthority:
      return path_or_authority_state(c);
    case State::Relative:
      return relative_state(c);
    case State::RelativeSlash:
      return relative_slash_state(c);
    case State::SpecialAuthoritySlashes:
      return special_authority_slashes_state(c);
    case State::SpecialAuthorityIgnoreSlashes:
      return special_authority_ignore_slashes_state(c);
    case State::Authority:
      return authority_state(c);
    case State::Host:
      return host_state(c);
    case State::Port:
      return port_state(c);
    case State::File:
      return file_state(c);
    case State::FileSlash:
      return file_slash_state(c);
    case State::FileHost:
      return file_host_state(c);
    case State::PathStart:
      return path_start_state(c);
    case State::Path:
      return path_state(c);
    case State::OpaquePath:
      return opaque_path_state(c);
    case State::Query:
      return query_state(c);
    case State::Fragment:
      return fragment_state(c);
  }
  return {};
}

void UrlParser::set_scheme(std::string scheme) {
  m_url.m_scheme = std::move(scheme);
  m_special = is_special_scheme(m_url.m_scheme);
}

void UrlParser::shorten_path() {
  auto& path = m_url.m_path;
  // Step 3: a file URL's drive letter is never removed, so "file:///C:/.." stays on C:.
  if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
    return;
  // Step 4.
  if (!path.empty()) path.pop_back();
}

void UrlParser::encode_run(std::string& out, std::size_t end, PercentEncodeSet set) {
  for (auto i = static_cast<std::size_t>(m_pointer); i < end; ++i)
    append_percent_encoded(out, static_cast<unsigned char>(m_input[i]), set);
  m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
}

bool UrlParser::remaining_starts_with(char prefix) const {
  auto next = static_cast<std::size_t>(m_pointer + 1);
  return next < m_input.size() && m_input[next] == prefix;
}

std::string_view UrlParser::rest() const {
  auto at = static_cast<std::size_t>(m_pointer);
  return at < m_input.size() ? m_input.substr(at) : std::string_view();
}

// https://url.spec.whatwg.org/#scheme-start-state
Result<void> UrlParser::scheme_start_state(int c) {
  // Step 1.
  if (is_ascii_alpha(c)) {
    m_buffer += ascii_lower_char(c);
    m_state = State::Scheme;
    return {};
  }
  // Step 2.
  m_state = State::NoScheme;
  --m_pointer;
  return {};
}

// https://url.spec.whatwg.org/#scheme-state
Result<void> UrlParser::scheme_state(int c) {
  // Step 1.
  auto is_scheme_code_point = [](int code_unit) {
    return is_ascii_alpha(code_unit) || is_ascii_digit(code_unit) || code_unit == '+' ||
           code_unit == '-' || code_unit == '.';
  };
  if (is_scheme_code_point(c)) {
    std::size_t end = run_end(is_scheme_code_point);
    for (auto i = static_cast<std::size_t>(m_pointer); i < end; ++i)
      m_buffer += ascii_lower_char(static_cast<unsigned char>(m_input[i]));
    m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
    return {};
  }
  // Step 2.
  if (c == ':') {
    set_scheme(std::move(m_buffer));
    m_buffer.clear();
    if (m_url.m_scheme == "file") {
      m_state = State::File;
    } else if (m_special && m_base && m_base->m_scheme == m_url.m_scheme) {
      m_state = State::SpecialRelativeOrAuthority;
    } else if (m_special) {
      m_state = State::SpecialAuthoritySlashes;
    } else if (remaining_starts_with('/')) {
      m_state = State::PathOrAuthority;
      ++m_pointer;
    } else {
      m_url.m_has_opaque_path = true;
      m_state = State::OpaquePath;
    }
    return {};
  }
  // Step 3: no scheme after all, so start over from the first code point.
  m_buffer.clear();
  m_state = State::NoScheme;
  m_pointer = -1;
  return {};
}

// https://url.spec.whatwg.org/#no-scheme-state
Result<void> UrlParser::no_scheme_state(int c) {
  // Step 1.
  if (!m_base || (m_base->m_has_opaque_path && c != '#')) return Error{RELATIVE_WITHOUT_BASE};
  // Step 2: only a fragment can be resolved against a base with an opaque path.
  if (m_base->m_has_opaque_path) {
    set_scheme(m_base->m_scheme);
    m_url.m_has_opaque_path = true;
    m_url.m_opaque_path = m_base->m_opaque_path;
    m_url.m_query = m_base->m_query;
    start_fragment();
    return {};
  }
  // Steps 3 and 4.
  m_state = m_base->m_scheme != "file" ? State::Relative : State::File;
  --m_pointer;
  return {};
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
Result<void> UrlParser::special_relative_or_authority_state(int c) {
  if (c == '/' && remaining_starts_with('/')) {
    m_state = State::SpecialAuthorityIgnoreSlashes;
    ++m_pointer;
  } else {
    m_state = State::Relative;
    --m_pointer;
  }
  return {};
}

// https://url.spec.whatwg.org/#path-or-authority-state
Result<void> UrlParser::path_or_authority_state(int c) {
  if (c == '/') {
    m_state = State::Authority;
  } else {
    m_state = State::Path;
    --m_pointer;
  }
  return {};
}

// https://url.spec.whatwg.org/#relative-state
Result<void> UrlParser::relative_state(int c) {
  // Step 2.
  set_scheme(m_base->m_scheme);
  // Steps 3 and 4.
  if (is_slash(c)) {
    m_state = State::RelativeSlash;
    return {};
  }
  // Step 5.
  m_url.m_username = m_base->m_username;
  m_url.m_password = m_base->m_password;
  m_url.m_host = m_base->m_host;
  m_url.m_port = m_base->m_port;
  m_url.m_path = m_base->m_path;
  m_url.m_query = m_base->m_query;
  continue_after_base(c, BasePath::Shorten);
  return {};
}

void UrlParser::continue_after_base(int c, BasePath base_path) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    m_url.m_query.reset();
    // A drive letter starts a new path instead of resolving against the base's.
    if (base_path == BasePath::Shorten || !starts_with_windows_drive_letter(rest())) {
      shorten_path();
    } else {
      m_url.m_path.clear();
    }
    m_state = State::Path;
    --m_pointer;
  }
}

// https://url.spec.whatwg.org/#relative-slash-state
Result<void> UrlParser::relative_slash_state(int c) {
  if (is_slash(c)) {
    m_state = m_special ? State::SpecialAuthorityIgnoreSlashes : State::Authority;
    return {};
  }
  // Step 3.
  m_url.m_username = m_base->m_username;
  m_url.m_password = m_base->m_password;
  m_url.m_host = m_base->m_host;
  m_url.m_port = m_base->m_port;
  m_state = State::Path;
  --m_pointer;
  return {};
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
Result<void> UrlParser::special_authority_slashes_state(int c) {
  m_state = State::SpecialAuthorityIgnoreSlashes;
  if (c == '/' && remaining_starts_with('/')) {
    ++m_pointer;
  } else {
    --m_pointer;
  }
  return {};
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
Result<void> UrlParser::special_authority_ignore_slashes_state(int c) {
  // Any run of slashes and backslashes before a special URL's authority is skipped.
  if (c != '/' && c != '\\') {
    m_state = State::Authority;
    --m_pointer;
  }
  return {};
}

// https://url.spec.whatwg.org/#authority-state
Result<void> UrlParser::authority_state(int c) {
  // Step 1: the last "@" ends the userinfo, so an earlier one belongs to it.
  if (c == '@') {
    if (m_at_sign_seen) m_buffer.insert(0, "%40");
    m_at_sign_seen = true;
    for (char code_unit : m_buffer) {
      if (code_unit == ':' && !m_password_token_seen) {
        m_password_token_seen = true;
        continue;
      }
      append_percent_encoded(m_password_token_seen ? m_url.m_password : m_url.m_username,
                             static_cast<unsigned char>(code_unit), PercentEncodeSet::Userinfo);
    }
    m_buffer.clear();
    return {};
  }
  // Step 2: the authority ends; read the host again from its start.
  if (ends_component(c)) {
    if (m_at_sign_seen && m_buffer.empty()) return Error{EMPTY_HOST};
    m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
    m_buffer.clear();
    m_state = State::Host;
    return {};
  }
  // Step 3.
  std::size_t end =
      run_end([&](int code_unit) { return code_unit != '@' && !ends_component(code_unit); });
  m_buffer.append(m_input, static_cast<std::size_t>(m_pointer),
                  end - static_cast<std::size_t>(m_pointer));
  m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
  return {};
}

// https://url.spec.whatwg.org/#host-state
Result<void> UrlParser::host_state(int c) {
  const HostParse mode = m_special ? HostParse::Domain : HostParse::Opaque;
  // Step 2: a ":" inside an IPv6 address's brackets does not start the port.
  if (c == ':' && !m_inside_brackets) {
    if (m_buffer.empty()) return Error{EMPTY_HOST};
    m_url.m_host = TRY(parse_host(m_buffer, mode));
    m_buffer.clear();
    m_state = State::Port;
    return {};
  }
  // Step 3.
  if (ends_component(c)) {
    --m_pointer;
    if (m_special && m_buffer.empty()) return Error{EMPTY_HOST};
    m_url.m_host = TRY(parse_host(m_buffer, mode));
    m_buffer.clear();
    m_state = State::PathStart;
    return {};
  }
  // Step 4.
  if (c == '[') m_inside_brackets = true;
  if (c == ']') m_inside_brackets = false;
  if (c == '[' || c == ']' || c == ':') {
    m_buffer += static_cast<char>(c);
    return {};
  }
  std::size_t end = run_end([&](int code_unit) {
    return code_unit != '[' && code_unit != ']' && code_unit != ':' && !ends_component(code_unit);
  });
  m_buffer.append(m_input, static_cast<std::size_t>(m_pointer),
                  end - static_cast<std::size_t>(m_pointer));
  m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
  return {};
}

// https://url.spec.whatwg.org/#port-state
Result<void> UrlParser::port_state(int c) {
  // Step 1.
  if (is_ascii_digit(c)) {
    m_buffer += static_cast<char>(c);
    return {};
  }
  // Step 3.
  if (!ends_component(c)) return Error{INVALID_PORT};
  // Step 2.
  if (!m_buffer.empty()) {
    // Leading zeros are allowed in any number, so the value is checked digit by digit.
    std::uint32_t port = 0;
    for (char digit : m_buffer) {
      port = port * 10 + static_cast<std::uint32_t>(digit - '0');
      if (port > 65535) return Error{INVALID_PORT};
    }
    // A scheme's default port is never stored, so "http://x:80/" and "http://x/" are one URL.
    if (default_port(m_url.m_scheme) == port) {
      m_url.m_port.reset();
    } else {
      m_url.m_port = static_cast<std::uint16_t>(port);
    }
    m_buffer.clear();
  }
  m_state = State::PathStart;
  --m_pointer;
  return {};
}

// https://url.spec.whatwg.org/#file-state
Result<void> UrlParser::file_state(int c) {
  // Steps 1 and 2.
  set_scheme("file");
  m_url.m_host = Host{HostKind::Empty};
  // Step 3.
  if (c == '/' || c == '\\') {
    m_state = State::FileSlash;
    return {};
  }
  // Step 4.
  if (m_base && m_base->m_scheme == "file") {
    m_url.m_host = m_base->m_host;
    m_url.m_path = m_base->m_path;
    m_url.m_query = m_base->m_query;
    continue_after_base(c, BasePath::ShortenUnlessDriveLetter);
    return {};
  }
  // Step 5.
  m_state = State::Path;
  --m_pointer;
  return {};
}

// https://url.spec.whatwg.org/#file-slash-state
Result<void> UrlParser::file_slash_state(int c) {
  // Step 1.
  if (c == '/' || c == '\\') {
    m_state = State::FileHost;
    return {};
  }
  // Step 2.1: a path that starts at the root keeps the base's host and drive letter.
  if (m_base && m_base->m_scheme == "file") {
    m_url.m_host = m_base->m_host;
    if (!starts_with_windows_drive_letter(rest()) && !m_base->m_path.empty() &&
        is_normalized_windows_drive_letter(m_base->m_path[0]))
      m_url.m_path.push_back(m_base->m_path[0]);
  }
  m_state = State::Path;
  --m_pointer;
  return {};
}

// https://url.spec.whatwg.org/#file-host-state
Result<void> UrlParser::file_host_state(int c) {
  if (!(c == END || c == '/' || c == '\\' || c == '?' || c == '#')) {
    m_buffer += static_cast<char>(c);
    return {};
  }
  --m_pointer;
  // Step 1.1: "file://C:/x" names a drive, not a host. The buffer is kept and becomes the
  // first path segment.
  if (is_windows_drive_letter(m_buffer)) {
    m_state = State::Path;
    return {};
  }
  // Step 1.2.
  if (m_buffer.empty()) {
    m_url.m_host = Host{HostKind::Empty};
    m_state = State::PathStart;
    return {};
  }
  // Step 1.3.
  Host host = TRY(parse_host(m_buffer, HostParse::Domain));
  if (host.kind == HostKind::Domain && host.name == "localhost") host = Host{HostKind::Empty};
  m_url.m_host = std::move(host);
  m_buffer.clear();
  m_state = State::PathStart;
  return {};
}

// https://url.spec.whatwg.org/#path-start-state
Result<void> UrlParser::path_start_state(int c) {
  // Step 1: a special URL always has a path of at least one segment.
  if (m_special) {
    m_state = State::Path;
    if (c != '/' && c != '\\') --m_pointer;
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    m_state = State::Path;
    if (c != '/') --m_pointer;
  }
  return {};
}

// https://url.spec.whatwg.org/#path-state
Result<void> UrlParser::path_state(int c) {
  // Step 2.
  if (!ends_component(c)) {
    std::size_t end = run_end([&](int code_unit) { return !ends_component(code_unit); });
    encode_run(m_buffer, end, PercentEncodeSet::Path);
    return {};
  }
  // Step 1. "." and ".." segments are resolved here, in their "%2e" spellings too, so no
  // later reader can climb out of a path by writing them encoded.
  auto& path = m_url.m_path;
  const bool slash = is_slash(c);
  if (is_double_dot_segment(m_buffer)) {
    shorten_path();
    if (!slash) path.emplace_back();
  } else if (is_single_dot_segment(m_buffer)) {
    if (!slash) path.emplace_back();
  } else {
    // Step 1.4.1: "C|" is how some file URLs write a drive letter.
    if (m_url.m_scheme == "file" && path.empty() && is_windows_drive_letter(m_buffer))
      m_buffer[1] = ':';
    path.push_back(std::move(m_buffer));
  }
  m_buffer.clear();
  if (c == '?') start_query();
  if (c == '#') start_fragment();
  return {};
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
Result<void> UrlParser::opaque_path_state(int c) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    std::size_t end = run_end([](int code_unit) { return code_unit != '?' && code_unit != '#'; });
    encode_run(m_url.m_opaque_path, end, PercentEncodeSet::C0Control);
  }
  return {};
}

// https://url.spec.whatwg.org/#query-state
Result<void> UrlParser::query_state(int c) {
  // The output is UTF-8, so each code unit can be encoded as it comes rather than buffered
  // up to the end of the query.
  if (c == '#') {
    start_fragment();
  } else if (c != END) {
    std::size_t end = run_end([](int code_unit) { return code_unit != '#'; });
    encode_run(*m_url.m_query, end,
               m_special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
  }
  return {};
}

// https://url.spec.whatwg.org/#fragment-state
Result<void> UrlParser::fragment_state(int c) {
  if (c != END) encode_run(*m_url.m_fragment, m_input.size(), PercentEncodeSet::Fragment);
  return {};
}

Result<Url> parse_url(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

}  // namespace mirval
