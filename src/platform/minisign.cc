/*
 * Parses minisign public key lines and signature files and checks Ed25519 signatures through
 * libsodium. Parsing decodes each base64 field to an exact length and splits it into an algorithm
 * tag, a key id and the key or signature bytes. Verification first matches the signature's key id
 * to the key, then checks the file signature over either the message or its BLAKE2b-512 digest,
 * and last the global signature over the trusted comment. verify_minisign_file parses both texts
 * itself and hashes prehashed files in 64 KiB reads.
 */
#include "platform/minisign.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"
#include "common/unique_fd.h"

namespace mirval::platform {
namespace {

// Prefixes are matched byte for byte, including letter case and the single space after the colon.
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::size_t ALGORITHM_BYTES = 2;
// A decoded key line is 2 + 8 + 32 = 42 bytes; a decoded signature line is 2 + 8 + 64 = 74.
constexpr std::size_t KEY_LINE_BYTES = ALGORITHM_BYTES + 8 + 32;
constexpr std::size_t SIGNATURE_LINE_BYTES = ALGORITHM_BYTES + 8 + 64;

// Keeps the lengths above, and the key and signature arrays in the header, in step with
// libsodium's Ed25519 sizes.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64);

// Exactly `size` bytes from strict, padded base64; none for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t size) {
  // Text longer than the base64 of `size` bytes cannot decode to `size`; for the 42-byte key line
  // the limit is 4 * ((42 + 2) / 3) = 56 characters.
  if (text.empty() || text.size() > 4 * ((size + 2) / 3)) return std::nullopt;
  // Three spare bytes let any text within the limit decode in full, so a longer result is refused
  // by its count rather than by the call.
  std::vector<std::uint8_t> out(size + 3);
  std::size_t written = 0;
  const char* end = nullptr;
  // No characters are skipped (null ignore set) and `end` must reach the end of the text, so stray
  // spaces or trailing data fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || written != size)
    return std::nullopt;
  out.resize(size);
  return out;
}

// The lines of `text`, each without its "\n" (and a "\r" before it); a final line feed ends the
// last line rather than starting another.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // For "a\r\nb\n" this yields "a" and "b"; "a\n\n" yields "a" and an empty line.
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

Result<void> ensure_sodium() {
  // sodium_init returns 0 on first success and 1 when already initialised; only a negative value
  // is an error.
  if (sodium_init() < 0) return Error("libsodium could not be initialised");
  return {};
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  // Only space, tab, CR and LF are trimmed from either end; anything else around the key fails the
  // decode.
  while (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  auto bytes = decode_base64(text, KEY_LINE_BYTES);
  if (!bytes) return Error("not a minisign public key");
  // The first two decoded bytes are the algorithm tag; a key must carry "Ed".
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return Error("not an Ed25519 minisign key");
  MinisignKey key;
  std::copy_n(bytes->begin() + ALGORITHM_BYTES, key.id.size(), key.id.begin());
  std::copy_n(bytes->begin() + ALGORITHM_BYTES + key.id.size(), key.public_key.size(),
              key.public_key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  // The size cap comes before splitting, so an oversized text is refused without building its list
  // of lines.
  if (text.size() > MAX_MINISIGN_SIGNATURE_BYTES) return Error("the signature file is too large");
  const auto lines = lines_of(text);
  // Exactly four lines: a fifth, even an empty one from a blank last line, fails.
  if (lines.size() != 4 || !starts_with(lines[0], UNTRUSTED_PREFIX) ||
      !starts_with(lines[2], TRUSTED_PREFIX))
    return Error("not a minisign signature");
  auto signature_line = decode_base64(lines[1], SIGNATURE_LINE_BYTES);
  auto global = decode_base64(lines[3], crypto_sign_BYTES);
  // The global signature line holds only the 64 signature bytes, with no tag or key id.
  if (!signature_line || !global) return Error("not a minisign signature");
  MinisignSignature out;
  const auto& s = *signature_line;
  // The tag picks the form: "Ed" signs the message itself, "ED" its BLAKE2b-512 hash; letter case
  // decides.
  if (s[0] == 'E' && s[1] == 'd') {
    out.prehashed = false;
  } else if (s[0] == 'E' && s[1] == 'D') {
    out.prehashed = true;
  } else {
    return Error("unknown minisign signature algorithm");
  }
  std::copy_n(s.begin() + ALGORITHM_BYTES, out.key_id.size(), out.key_id.begin());
  std::copy_n(s.begin() + ALGORITHM_BYTES + out.key_id.size(), out.signature.size(),
              out.signature.begin());
  // Everything after the prefix, kept byte for byte, since the global signature covers exactly
  // these bytes.
  out.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

namespace {

// Checks the signature over `signed_bytes` (the file, or its BLAKE2b-512 hash) and the global
// signature over the trusted comment.
Result<void> verify_signed_bytes(const unsigned char* signed_bytes, unsigned long long signed_size,
                                 const MinisignSignature& signature, const MinisignKey& key) {
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size,
                                  key.public_key.data()) != 0)
    return Error("the signature does not match the file");
  // The trusted comment is signed together with the file's signature, so neither can be
  // swapped for another's.
  std::string global(signature.signature.begin(), signature.signature.end());
  // The signed text is the 64 signature bytes followed directly by the comment, without its prefix
  // or line end.
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), bytes_of(global),
                                  global.size(), key.public_key.data()) != 0)
    return Error("the trusted comment's signature does not match");
  return {};
}

}  // namespace

Result<void> verify_minisign(std::string_view message, const MinisignSignature& signature,
                             const MinisignKey& key) {
  TRY(ensure_sodium());
  // The key ids are compared before any cryptography; a mismatch fails without checking the
  // signature.
  if (signature.key_id != key.id) return Error("signed by another key");
  if (!signature.prehashed)
    return verify_signed_bytes(bytes_of(message), message.size(), signature, key);
  // crypto_generichash is BLAKE2b; BYTES_MAX gives a 64-byte digest, and the null key with length
  // 0 leaves it unkeyed.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes_of(message), message.size(), nullptr, 0);
  return verify_signed_bytes(digest.data(), digest.size(), signature, key);
}

Result<std::string> verify_minisign_file(const std::string& path, std::string_view signature,
                                         std::string_view key) {
  TRY(ensure_sodium());
  // Both texts are parsed and the key ids compared before the file is opened, so malformed input
  // costs no file access.
  const MinisignKey parsed_key = TRY(parse_minisign_key(key));
  const MinisignSignature parsed = TRY(parse_minisign_signature(signature));
  if (parsed.key_id != parsed_key.id) return Error("signed by another key");
  // O_NOFOLLOW makes the open fail when the last component of `path` is a symbolic link.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return Error::from_errno(errno);
  if (!parsed.prehashed) {
    // The legacy form signs the bytes themselves, which Ed25519 cannot take piece by piece.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error::from_errno(errno);
    // The size comes from the open descriptor; the limit is 16 << 20 bytes, 16 MiB.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > MAX_LEGACY_SIGNED_BYTES)
      return Error("a file this large must be signed over its hash");
    const std::string message = TRY(read_file(path, MAX_LEGACY_SIGNED_BYTES));
    TRY(verify_signed_bytes(bytes_of(message), message.size(), parsed, parsed_key));
    return parsed.trusted_comment;
  }
  // The hash is taken as the file is read, so a package of any size costs one buffer.
  crypto_generichash_state state;
  // An unkeyed state with the 64-byte output, the same digest verify_minisign computes for a
  // prehashed signature.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    // An interrupted read is retried; any other read error ends verification with its errno.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::from_errno(errno);
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  TRY(verify_signed_bytes(digest.data(), digest.size(), parsed, parsed_key));
  return parsed.trusted_comment;
}

}  // namespace mirval::platform
