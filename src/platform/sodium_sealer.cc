#include "platform/sodium_sealer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/failure.h"
#include "common/file_io.h"

#include <sodium.h>

namespace mirval::platform {
namespace {

constexpr std::size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(SodiumSealer::KEY_BYTES == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

Result<void> ensure_sodium() {
  // sodium_init is safe to call from several threads and more than once.
  if (sodium_init() < 0) return Error("libsodium could not be initialised");
  return {};
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Writes a fresh key beside `path` and links it into place, so two processes creating the key
// at once end up with the same one: link() fails when the name exists.
Result<void> create_key_file(const std::string& path) {
  SodiumSealer::Key key;
  randombytes_buf(key.data(), key.size());
  std::string temp = path + ".tmp-XXXXXX";
  // mkostemp creates the file with mode 0600.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  auto fail = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    sodium_memzero(key.data(), key.size());
    return Error::from_errno(code);
  };
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < key.size()) {
    ssize_t n = ::write(fd, key.data() + done, key.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  sodium_memzero(key.data(), key.size());
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return Error::from_errno(code);
  }
  int linked = ::link(temp.c_str(), path.c_str());
  int code = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && code != EEXIST) return Error::from_errno(code);
  return {};
}

// The key file's bytes, only while it is a regular file of this user that nobody else may read
// or change (mode 0600, not followed through a link). Any other file is no key of ours: another
// user could have read it, or put a key of their own in its place. It is left as it is.
Result<std::string> read_key_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return Error("data protection key file is a link");
    return Error::from_errno(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return Error::from_errno(code);
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600) {
    ::close(fd);
    return Error("data protection key file is not this user's alone (mode 0600)");
  }
  std::string bytes(SodiumSealer::KEY_BYTES + 1, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      sodium_memzero(bytes.data(), bytes.size());
      ::close(fd);
      return Error::from_errno(code);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // One byte more than a key is read, so a longer file shows as the wrong length.
  bytes.resize(done);
  return bytes;
}

}  // namespace

Result<SodiumSealer> SodiumSealer::from_key(std::string_view key) {
  if (key.size() != KEY_BYTES) return Error("data protection key has the wrong length");
  Key bytes;
  std::copy(key.begin(), key.end(), bytes.begin());
  SodiumSealer sealer(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return sealer;
}

SodiumSealer::SodiumSealer(const Key& key) : m_key(key) {}

SodiumSealer::~SodiumSealer() { sodium_memzero(m_key.data(), m_key.size()); }

SodiumSealer::SodiumSealer(const SodiumSealer& other) : m_key(other.m_key) {}

SodiumSealer& SodiumSealer::operator=(const SodiumSealer& other) {
  m_key = other.m_key;
  return *this;
}

Result<std::string> SodiumSealer::seal(std::string_view plain) const {
  TRY(ensure_sodium());
  std::string out(NONCE_BYTES + plain.size() + TAG_BYTES, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, NONCE_BYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + NONCE_BYTES, &written, bytes_of(plain),
                                                 plain.size(), nullptr, 0, nullptr, nonce,
                                                 m_key.data()) != 0) {
    return Error("sealing failed");
  }
  out.resize(NONCE_BYTES + written);
  return out;
}

Result<std::string> SodiumSealer::open(std::string_view sealed) const {
  TRY(ensure_sodium());
  if (sealed.size() < NONCE_BYTES + TAG_BYTES) return Error("sealed data is too short");
  const unsigned char* nonce = bytes_of(sealed);
  std::string out(sealed.size() - NONCE_BYTES - TAG_BYTES, '\0');
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(out.data()), &written, nullptr, nonce + NONCE_BYTES,
          sealed.size() - NONCE_BYTES, nullptr, 0, nonce, m_key.data()) != 0) {
    return Error("sealed data does not open with this key");
  }
  out.resize(written);
  return out;
}

namespace {

// Whether a key file that did not serve is unusable for good (the wrong length, kind, owner or
// mode, or unreadable), rather than for now (out of descriptors, an I/O error).
bool damaged(const Result<std::string>& bytes) {
  if (bytes) return bytes->size() != SodiumSealer::KEY_BYTES;
  const int code = bytes.error().os_code;
  return code == 0 || code == EACCES || code == EPERM || code == ELOOP || code == EISDIR;
}

// Renames an unusable key file beside itself, where its owner can still look at it, so that a
// new key can take its name. Whatever it sealed stays sealed under it.
Result<void> set_aside(const std::string& path) {
  const std::string aside = path + ".damaged";
  if (::rename(path.c_str(), aside.c_str()) != 0) return Error::from_errno(errno);
  report_failure("the data protection key file could not be used",
                 Error("set aside as " + aside + "; a new key seals from now on"));
  return {};
}

}  // namespace

Result<SodiumSealer> load_key_file(const std::string& path, KeyFileMissing missing) {
  TRY(ensure_sodium());
  auto bytes = read_key_file(path);
  if (missing == KeyFileMissing::Create && damaged(bytes)) {
    // A key file that cannot serve would sign the user out at every start, and keep no new
    // sign-in: it gives way to a new key.
    TRY(set_aside(path));
    bytes = Error::from_errno(ENOENT);
  }
  if (!bytes && bytes.error().os_code == ENOENT && missing == KeyFileMissing::Create) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) TRY(create_private_dirs(path.substr(0, slash)));
    TRY(create_key_file(path));
    bytes = read_key_file(path);
  }
  if (!bytes) return std::move(bytes).error();
  auto sealer = SodiumSealer::from_key(*bytes);
  sodium_memzero(bytes->data(), bytes->size());
  return sealer;
}

}  // namespace mirval::platform
