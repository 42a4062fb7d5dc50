#pragma once

#include <string>

#include "common/result.h"

namespace mirval::testing {

// A key pair of the test's own, made in `dir` by Debian's minisign without a password.
class MinisignSigner {
 public:
  explicit MinisignSigner(const std::string& dir);
  // Empty when minisign could not make the pair.
  const std::string& key_line() const { return m_key_line; }
  // Signs the file at `path` into `path` + ".minisig" and returns that file's text; `Legacy`
  // signs the file itself ("Ed") rather than its hash ("ED").
  enum class Mode { Hashed, Legacy };
  Result<std::string> sign(const std::string& path, Mode mode = Mode::Hashed) const;

 private:
  std::string m_secret;
  std::string m_key_line;
};

}  // namespace mirval::testing
