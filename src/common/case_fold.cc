#include "common/case_fold.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "common/text.h"

namespace mirval {
namespace {

// Folding and lower-casing turn ASCII text into its ASCII lower case, so such text skips ICU.
bool lower_ascii(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return false;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return true;
}

icu::UnicodeString from_utf8(std::string_view text) {
  // Bad bytes become U+FFFD by the rule used everywhere else in the program.
  if (is_valid_utf8(text))
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string lossy = lossy_utf8(text);
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(lossy.data(), static_cast<std::int32_t>(lossy.size())));
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string out;
  fold_case(text, out);
  return out;
}

void fold_case(std::string_view text, std::string& out) {
  if (lower_ascii(text, out)) return;
  out.clear();
  from_utf8(text).foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(out);
}

std::string lower_case(std::string_view text) {
  std::string out;
  if (lower_ascii(text, out)) return out;
  out.clear();
  from_utf8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace mirval
