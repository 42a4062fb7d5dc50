#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Authenticated sealing with XChaCha20-Poly1305 (libsodium's IETF construction): the sealed
// form is a random 24-byte nonce, then the ciphertext with its 16-byte tag. Any thread.
class SodiumSealer {
 public:
  static constexpr std::size_t KEY_BYTES = 32;
  using Key = std::array<std::uint8_t, KEY_BYTES>;

  // `key` must hold exactly KEY_BYTES bytes.
  static Result<SodiumSealer> from_key(std::string_view key);
  explicit SodiumSealer(const Key& key);
  ~SodiumSealer();
  SodiumSealer(const SodiumSealer& other);
  SodiumSealer& operator=(const SodiumSealer& other);

  Result<std::string> seal(std::string_view plain) const;
  Result<std::string> open(std::string_view sealed) const;

 private:
  Key m_key;
};

enum class KeyFileMissing { Create, Fail };

// The sealer of the key kept in its own file at `path`, readable by its owner only (0600). When
// `missing` says Create, a missing file is created with fresh random bytes, and one that cannot
// serve (another length than KEY_BYTES, not a regular file of this user's with mode 0600,
// unreadable) is first renamed to "<path>.damaged" (logged). With Fail, such a file is an error
// and is left as it is.
Result<SodiumSealer> load_key_file(const std::string& path, KeyFileMissing missing);

}  // namespace mirval::platform
