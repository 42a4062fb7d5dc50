#include "update/deb_version.h"

#include <optional>

namespace mirval::update {
namespace {

struct Parts {
  unsigned long epoch = 0;
  std::string_view upstream;
  std::string_view revision;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// deb-version(7): the epoch is a number before the first ":", the revision follows the last
// "-", and the upstream part starts with a digit and holds only alphanumerics and ".+-~:" (a
// "-" only when there is a revision).
std::optional<Parts> split(std::string_view text) {
  Parts parts;
  if (text.empty()) return std::nullopt;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const std::string_view epoch = text.substr(0, colon);
    if (epoch.empty() || epoch.size() > 9) return std::nullopt;
    for (char c : epoch) {
      if (!is_digit(c)) return std::nullopt;
      parts.epoch = parts.epoch * 10 + static_cast<unsigned long>(c - '0');
    }
    text.remove_prefix(colon + 1);
  }
  if (const auto dash = text.rfind('-'); dash != std::string_view::npos) {
    parts.revision = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (parts.revision.empty()) return std::nullopt;
    for (char c : parts.revision)
      if (!is_digit(c) && !is_alpha(c) && c != '.' && c != '+' && c != '~') return std::nullopt;
  }
  parts.upstream = text;
  if (text.empty() || !is_digit(text.front())) return std::nullopt;
  for (char c : text)
    if (!is_digit(c) && !is_alpha(c) && c != '.' && c != '+' && c != '-' && c != '~' && c != ':')
      return std::nullopt;
  return parts;
}

// The weight of a character in the non-digit runs: "~" before the end, the end before letters,
// letters before everything else.
int order(char c) {
  if (is_digit(c)) return 0;
  if (is_alpha(c)) return c;
  if (c == '~') return -1;
  if (c) return c + 256;
  return 0;
}

// dpkg's verrevcmp: alternating runs of non-digits, compared by `order`, and digits, compared
// as numbers.
int compare_part(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  const auto at = [](std::string_view s, std::size_t k) { return k < s.size() ? s[k] : '\0'; };
  while (i < a.size() || j < b.size()) {
    int first_diff = 0;
    while ((i < a.size() && !is_digit(a[i])) || (j < b.size() && !is_digit(b[j]))) {
      const int ac = order(at(a, i));
      const int bc = order(at(b, j));
      if (ac != bc) return ac - bc;
      ++i;
      ++j;
    }
    while (at(a, i) == '0') ++i;
    while (at(b, j) == '0') ++j;
    while (is_digit(at(a, i)) && is_digit(at(b, j))) {
      if (!first_diff) first_diff = at(a, i) - at(b, j);
      ++i;
      ++j;
    }
    if (is_digit(at(a, i))) return 1;
    if (is_digit(at(b, j))) return -1;
    if (first_diff) return first_diff;
  }
  return 0;
}

int sign(int n) { return (n > 0) - (n < 0); }

}  // namespace

bool is_deb_version(std::string_view text) { return split(text).has_value(); }

int compare_deb_versions(std::string_view a, std::string_view b) {
  const auto pa = split(a);
  const auto pb = split(b);
  if (!pa || !pb) return static_cast<int>(pa.has_value()) - static_cast<int>(pb.has_value());
  if (pa->epoch != pb->epoch) return pa->epoch < pb->epoch ? -1 : 1;
  if (const int c = compare_part(pa->upstream, pb->upstream)) return sign(c);
  return sign(compare_part(pa->revision, pb->revision));
}

}  // namespace mirval::update
