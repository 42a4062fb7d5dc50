#pragma once

#include <string>
#include <string_view>

namespace mirval {

// Full Unicode case folding (CaseFolding.txt, statuses C and F:
// https://www.unicode.org/Public/UCD/latest/ucd/CaseFolding.txt) of UTF-8 text, for comparing
// texts without regard to case: "Straße" and "STRASSE" both fold to "strasse". Text that is not
// valid UTF-8 is folded with U+FFFD in place of the bad bytes. Any thread.
std::string fold_case(std::string_view text);
// The same into `out`, whose storage is reused: folding ASCII text allocates nothing then.
void fold_case(std::string_view text, std::string& out);

// Full Unicode lower-casing without language-specific rules ("ÉCOLE" gives "école"), with the
// same handling of bad bytes. Any thread.
std::string lower_case(std::string_view text);

}  // namespace mirval
