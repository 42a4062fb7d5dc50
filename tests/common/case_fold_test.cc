/*
 * Checks fold_case and lower_case side by side on one table, each case giving the expected result
 * of both, so the cases where folding and lower-casing part ways are pinned down next to those
 * where they agree.
 */
#include "common/case_fold.h"

#include <gtest/gtest.h>

namespace mirval {
namespace {

TEST(CaseFold, FoldsAndLowerCasesFullUnicode) {
  struct Case {
    const char* name;
    std::string text;
    std::string folded;
    std::string lowered;
  };
  // Expected strings are spelled as escaped UTF-8 bytes; "bad_bytes" expects both functions to put
  // the same three bytes in place of the invalid one, and "empty" checks nothing is added.
  const Case cases[] = {
      {"ascii", "Report.TXT", "report.txt", "report.txt"},
      {"latin_accents",
       "\xC3\x89"
       "COLE",
       "\xC3\xA9"
       "cole",
       "\xC3\xA9"
       "cole"},
      // Folding expands the sharp s; lower-casing keeps it.
      {"sharp_s",
       "Stra\xC3\x9F"
       "e",
       "strasse",
       "stra\xC3\x9F"
       "e"},
      {"capital_sharp_s", "\xE1\xBA\x9E", "ss", "\xC3\x9F"},
      // Final sigma folds to plain sigma, so any spelling of a Greek word matches.
      {"greek", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"final_sigma", "\xCF\x82", "\xCF\x83", "\xCF\x82"},
      {"kelvin_sign", "\xE2\x84\xAA", "k", "k"},
      {"cyrillic", "\xD0\x94\xD0\x9E\xD0\x9A", "\xD0\xB4\xD0\xBE\xD0\xBA",
       "\xD0\xB4\xD0\xBE\xD0\xBA"},
      {"bad_bytes",
       "A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    // Tags any failure with the case's name, which the loop's EXPECT lines alone would not show.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fold_case(c.text), c.folded);
    EXPECT_EQ(lower_case(c.text), c.lowered);
  }
}

}  // namespace
}  // namespace mirval
