#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Detached signatures in minisign's format (https://jedisct1.github.io/minisign/): Ed25519
// through libsodium, over the file itself ("Ed") or over its BLAKE2b-512 hash ("ED", minisign's
// default). Any thread.

// A signature file is a few hundred bytes; anything much larger is not one.
inline constexpr std::size_t MAX_MINISIGN_SIGNATURE_BYTES = 16384;

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
  MinisignKeyId id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key line of a minisign public key file (base64 of "Ed", the key id and the 32-byte key),
// as `minisign -P` takes it; white space around it is ignored.
Result<MinisignKey> parse_minisign_key(std::string_view text);

// A ".minisig" file: an untrusted comment line, the base64 signature line, the trusted comment
// line and the base64 global signature line, nothing else.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Succeeds only when `signature` is `key`'s signature of `message` and its global signature
// covers the trusted comment unchanged.
Result<void> verify_minisign(std::string_view message, const MinisignSignature& signature,
                             const MinisignKey& key);

// A file signed in the legacy form (over its bytes, not their hash) is checked only up to this
// size, since it must be read whole.
inline constexpr std::uint64_t MAX_LEGACY_SIGNED_BYTES = std::uint64_t{16} << 20;

// The same for the file at `path`, with the signature file's text and the key line, read from
// the file piece by piece; the signed trusted comment when it holds. Blocks on reading the file.
Result<std::string> verify_minisign_file(const std::string& path, std::string_view signature,
                                         std::string_view key);

}  // namespace mirval::platform
