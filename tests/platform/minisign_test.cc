/*
 * Checks the minisign parsing and verification against signatures made through the test signer: a
 * fixture writes a package-shaped file into a temporary folder and holds two signers, each with
 * its own key. One test signs in the hashed and the legacy format and expects both to parse and
 * verify. A parameterized suite signs first, then lets a tamper function change the package bytes,
 * the signature text or the key line, writes the bytes back and expects verification to fail. A
 * last test feeds the key parser one good key line and several bad ones.
 */
#include "platform/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/file_io.h"
#include "support/minisign_signer.h"
#include "support/test_app.h"

namespace mirval::platform {
namespace {

using mirval::testing::MinisignSigner;
using Mode = MinisignSigner::Mode;

// A package signed by a key made for the test, and a second key that signed nothing of it.
class Minisign : public ::testing::Test {
 protected:
  // Members are built in declaration order, so both temporary folders exist before the signers are
  // handed their paths; moving the signer fields above the folders would give them paths of
  // folders not yet made.
  Minisign() : signer(dir.path()), other(other_dir.path()) {
    package = dir.file("mirval_1.2.54_amd64.deb");
    // The file is 8 + 16 + 3000 = 3024 bytes, so the middle byte that a tamper flips (index 1512)
    // lies in the 'p' filler.
    EXPECT_TRUE(
        write_file(package, std::string("!<arch>\ndebian-binary   ") + std::string(3000, 'p')));
  }

  mirval::testing::TempDir dir;
  mirval::testing::TempDir other_dir;
  MinisignSigner signer;
  MinisignSigner other;
  std::string package;
};

TEST_F(Minisign, AcceptsWhatMinisignSignedInEitherFormat) {
  ASSERT_FALSE(signer.key_line().empty()) << "minisign could not make a key";
  for (Mode mode : {Mode::Hashed, Mode::Legacy}) {
    SCOPED_TRACE(mode == Mode::Hashed ? "hashed" : "legacy");
    auto signature = signer.sign(package, mode);
    ASSERT_TRUE(signature) << signature.error().message;
    auto parsed = parse_minisign_signature(*signature);
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The parsed flag has to match the format the signer was asked for: true for hashed, false for
    // legacy.
    EXPECT_EQ(parsed->prehashed, mode == Mode::Hashed);
    auto verified = verify_minisign_file(package, *signature, signer.key_line());
    EXPECT_TRUE(verified) << verified.error().message;
  }
}

// Each way a signature can fail to vouch for the file, from the real tool's output.
struct RefusalCase {
  const char* name;
  Mode mode;
  // Changes the package, the signature text or the key line before the check.
  std::function<void(std::string& package, std::string& signature, std::string& key,
                     const std::string& other_key)>
      tamper;
};

class MinisignRefuses : public Minisign, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MinisignRefuses, ASignatureThatDoesNotVouchForTheFile) {
  const auto& c = GetParam();
  ASSERT_FALSE(signer.key_line().empty());
  ASSERT_FALSE(other.key_line().empty());
  // The signature is made over the untouched file; only afterwards does the tamper change the
  // file, the signature text or the key.
  auto signed_text = signer.sign(package, c.mode);
  ASSERT_TRUE(signed_text);
  std::string bytes = *read_file(package);
  std::string signature = *signed_text;
  std::string key = signer.key_line();
  c.tamper(bytes, signature, key, other.key_line());
  // The bytes are written back in every case, so a tamper that changed only the signature or the
  // key leaves the file exactly as it was signed.
  ASSERT_TRUE(write_file(package, bytes));
  EXPECT_FALSE(verify_minisign_file(package, signature, key));
}

// The n-th line of a signature text, for a tamper that changes it.
std::string& line(std::string& text, int n, std::string& scratch) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  // The line is copied into scratch, so the caller gets a copy to edit and the text itself stays
  // as it is until replace_line writes the edit back.
  scratch = text.substr(start, text.find('\n', start) - start);
  return scratch;
}

void replace_line(std::string& text, int n, const std::string& with) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  // Only the characters before the line's newline are replaced, so the newline stays; on the last
  // line, where find gives npos, the count runs to the end of the text.
  text.replace(start, text.find('\n', start) - start, with);
}

INSTANTIATE_TEST_SUITE_P(
    Tampering, MinisignRefuses,
    ::testing::Values(
        RefusalCase{"ChangedByte", Mode::Hashed,
                    [](std::string& p, std::string&, std::string&, const std::string&) {
                      // Flips the lowest bit of byte 1512, so the file keeps its size and differs
                      // in one bit.
                      p[p.size() / 2] ^= 1;
                    }},
        RefusalCase{"ChangedByteLegacy", Mode::Legacy,
                    [](std::string& p, std::string&, std::string&, const std::string&) {
                      p[p.size() / 2] ^= 1;
                    }},
        RefusalCase{"TruncatedFile", Mode::Hashed,
                    [](std::string& p, std::string&, std::string&, const std::string&) {
                      p.resize(p.size() - 1);
                    }},
        RefusalCase{
            "AppendedBytes", Mode::Legacy,
            [](std::string& p, std::string&, std::string&, const std::string&) { p += "x"; }},
        RefusalCase{"AnotherKey", Mode::Hashed,
                    [](std::string&, std::string&, std::string& k, const std::string& other_key) {
                      k = other_key;
                    }},
        // The other key given this key's id: only the signature check itself can tell.
        RefusalCase{"AnotherKeyUnderThisId", Mode::Hashed,
                    [](std::string&, std::string&, std::string& k, const std::string& other_key) {
                      // Keeps this key line's first 12 base64 characters, which decode to 9 bytes,
                      // and takes every character after them from the other key line.
                      k = k.substr(0, 12) + other_key.substr(12);
                    }},
        RefusalCase{"TrustedCommentChanged", Mode::Hashed,
                    [](std::string&, std::string& s, std::string&, const std::string&) {
                      std::string scratch;
                      replace_line(s, 2, line(s, 2, scratch) + " extra");
                    }},
        RefusalCase{"GlobalSignatureOfAnotherComment", Mode::Hashed,
                    [](std::string&, std::string& s, std::string&, const std::string&) {
                      std::string scratch;
                      std::string g = line(s, 3, scratch);
                      // Picks 'A' or 'B' so that the sixth character of the global signature
                      // always differs from what it was.
                      g[5] = g[5] == 'A' ? 'B' : 'A';
                      replace_line(s, 3, g);
                    }},
        RefusalCase{"AlgorithmSwitched", Mode::Hashed,
                    [](std::string&, std::string& s, std::string&, const std::string&) {
                      // "RUQ" (ED, hashed) read as "RWQ" (Ed, the file itself).
                      std::string scratch;
                      std::string sig = line(s, 1, scratch);
                      sig[1] = 'W';
                      replace_line(s, 1, sig);
                    }},
        RefusalCase{"Truncated", Mode::Hashed,
                    [](std::string&, std::string& s, std::string&, const std::string&) {
                      // Cuts the signature text to half its length, leaving the later lines
                      // incomplete.
                      s.resize(s.size() / 2);
                    }},
        RefusalCase{
            "Empty", Mode::Hashed,
            [](std::string&, std::string& s, std::string&, const std::string&) { s.clear(); }},
        RefusalCase{
            "ExtraLine", Mode::Hashed,
            [](std::string&, std::string& s, std::string&, const std::string&) { s += "more\n"; }},
        RefusalCase{"Oversized", Mode::Hashed,
                    [](std::string&, std::string& s, std::string&, const std::string&) {
                      std::string scratch;
                      // Adding the limit's whole length to the first line puts the text over
                      // MAX_MINISIGN_SIGNATURE_BYTES, whatever the other lines hold.
                      replace_line(
                          s, 0,
                          line(s, 0, scratch) + std::string(MAX_MINISIGN_SIGNATURE_BYTES, 'x'));
                    }},
        RefusalCase{"WhiteSpaceInBase64", Mode::Hashed,
                    [](std::string&, std::string& s, std::string&, const std::string&) {
                      std::string scratch;
                      std::string sig = line(s, 1, scratch);
                      // A space after the tenth character of the signature line; the base64 is
                      // otherwise untouched.
                      replace_line(s, 1, sig.substr(0, 10) + " " + sig.substr(10));
                    }},
        RefusalCase{"NoUntrustedCommentPrefix", Mode::Hashed,
                    [](std::string&, std::string& s, std::string&, const std::string&) {
                      replace_line(s, 0, "comment: signature");
                    }},
        RefusalCase{"KeyNotAKey", Mode::Hashed,
                    [](std::string&, std::string&, std::string& k, const std::string&) {
                      // A comment line alone, with no key line after it.
                      k = "untrusted comment: minisign public key";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MinisignKey, TakesTheKeyLineAndNothingElse) {
  // A key line of the right shape: "Ed", an id of 1..8 and 32 bytes of 9.
  const std::string good = "RWQBAgMEBQYHCAkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJ";
  // The leading space and the trailing newline around the key line must not stop it from parsing.
  auto key = parse_minisign_key(" " + good + "\n");
  ASSERT_TRUE(key) << key.error().message;
  // The eight id bytes come after "Ed", in their encoded order.
  EXPECT_EQ(key->id, (MinisignKeyId{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(key->public_key[31], 9);
  // Each is refused: an empty string, the key with its last 4 characters (3 bytes) cut, the key
  // with 4 characters added, the key behind its comment line, and a line whose algorithm is a
  // signature's.
  for (const std::string& bad :
       {std::string(), good.substr(0, good.size() - 4), good + "AAAA",
        "untrusted comment: minisign public key\n" + good,
        // "ED" is a signature algorithm, never a key's.
        std::string("RUQBAgMEBQYHCAkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJ")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_minisign_key(bad));
  }
}

}  // namespace
}  // namespace mirval::platform
