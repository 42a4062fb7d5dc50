/*
 * Makes a minisign key pair in a test folder and signs files with it, each step by running the
 * minisign tool through run_tool. A failed step leaves key_line empty instead of throwing.
 */
#include "support/minisign_signer.h"

#include "common/file_io.h"
#include "support/test_mounts.h"

namespace mirval::testing {

MinisignSigner::MinisignSigner(const std::string& dir) {
  m_secret = dir + "/test.key";
  const std::string pub = dir + "/test.pub";
  if (!run_tool({"minisign", "-G", "-W", "-f", "-p", pub, "-s", m_secret})) return;
  // The second line of the public key file is the key itself.
  auto text = read_file(pub);
  if (!text) return;
  const auto lf = text->find('\n');
  if (lf == std::string::npos) return;
  m_key_line = text->substr(lf + 1);
  // Trailing LF and CR are dropped, so the key line holds only the bare key.
  while (!m_key_line.empty() && (m_key_line.back() == '\n' || m_key_line.back() == '\r'))
    m_key_line.pop_back();
}

Result<std::string> MinisignSigner::sign(const std::string& path, Mode mode) const {
  std::vector<std::string> argv = {"minisign", "-S", "-s", m_secret, "-m", path};
  if (mode == Mode::Legacy) argv.push_back("-l");
  TRY(run_tool(argv));
  return read_file(path + ".minisig");
}

}  // namespace mirval::testing
