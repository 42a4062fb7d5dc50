/*
 * Checks the page script that the program embeds: the first test compares it with its source file
 * on disk, and the second scans its text for wording it must contain and for wording it must not
 * contain. Both tests read only page_script(), so neither needs a window.
 */
#include "scripts/page_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace mirval::scripts {
namespace {

std::string read_source(const std::string& relative) {
  // The file is opened in binary mode so line endings stay as they are on disk and the comparison
  // is byte for byte. A file that is missing gives empty text, which the caller's ASSERT_FALSE
  // catches.
  std::ifstream in(std::string(MIRVAL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageScript, EmbedsTheScriptFileByteForByte) {
  const std::string source = read_source("src/scripts/page_script.js");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(page_script(), source);
}

TEST(PageScript, IsOneStrictFunctionThatTypesNoServiceAddress) {
  const std::string_view script = page_script();
  EXPECT_NE(script.find("(function () {\n  'use strict';"), std::string_view::npos);
  EXPECT_NE(script.find("window.__MIR_SERVICE__"), std::string_view::npos);
  // The addresses in force arrive through the window's first init script, never typed twice.
  for (std::string_view typed : {"mirval.example", "mirval.localhost", "https://app.", "https://auth."}) {
    EXPECT_EQ(script.find(typed), std::string_view::npos) << typed;
  }
  for (std::string_view banned : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("}) {
    EXPECT_EQ(script.find(banned), std::string_view::npos) << banned;
  }
}

}  // namespace
}  // namespace mirval::scripts
