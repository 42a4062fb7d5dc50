#include "files/text_prefix.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/safe_fs.h"
#include "common/text.h"

namespace mirval::files {
namespace {

// Large enough that the system calls cost little beside the check, small enough to stay in
// the cache between the read and the check.
constexpr std::size_t READ_BUFFER_BYTES = 128 * 1024;
constexpr std::size_t PAGE_ALIGNMENT = 4096;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the sequence that `lead` starts; 1 for a byte that can start none (C0, C1, F5
// to FF), so the check refuses it at once instead of waiting for more bytes.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The bytes at the end of `bytes` that start a sequence the piece does not finish.
std::size_t incomplete_tail(std::string_view bytes) {
  for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - k]);
    if (!is_continuation(b)) return sequence_length(b) > k ? k : 0;
  }
  return 0;
}

}  // namespace

bool Utf8PrefixReader::feed(std::string_view bytes) {
  if (!m_valid) return false;
  if (m_carry_size > 0) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(m_carry[0]));
    const std::size_t take = std::min(length - m_carry_size, bytes.size());
    std::memcpy(m_carry + m_carry_size, bytes.data(), take);
    m_carry_size += take;
    bytes.remove_prefix(take);
    if (m_carry_size < length) return true;
    const std::string_view sequence(m_carry, m_carry_size);
    m_carry_size = 0;
    if (!is_valid_utf8(sequence)) return m_valid = false;
    keep(sequence);
  }
  const std::size_t tail = incomplete_tail(bytes);
  const std::string_view body = bytes.substr(0, bytes.size() - tail);
  if (!is_valid_utf8(body)) return m_valid = false;
  keep(body);
  std::memcpy(m_carry, bytes.data() + body.size(), tail);
  m_carry_size = tail;
  return true;
}

bool Utf8PrefixReader::finish() {
  if (m_carry_size > 0) m_valid = false;
  return m_valid;
}

void Utf8PrefixReader::keep(std::string_view valid) {
  if (m_kept_scalars >= m_max_scalars) return;
  const std::string_view part = truncate_scalars(valid, m_max_scalars - m_kept_scalars);
  m_text.append(part);
  m_kept_scalars += count_scalars(part);
}

Result<TextPrefix> read_text_prefix(std::string_view path, std::size_t max_scalars) {
  auto file = TRY(open_regular_file(path));
  (void)::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Utf8PrefixReader reader(max_scalars);
  // Page-aligned: the kernel's copy into a buffer that starts inside a page ran at a third of
  // its speed on the processors measured here (a 1 GiB read took 0.9 s against cat's 0.23 s).
  struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, FreeBuffer> buffer(
      static_cast<char*>(std::aligned_alloc(PAGE_ALIGNMENT, READ_BUFFER_BYTES)));
  if (!buffer) return Error("out of memory");
  TextPrefix out;
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), buffer.get(), READ_BUFFER_BYTES);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    if (!reader.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) {
      out.is_text = false;
      return out;
    }
  }
  out.is_text = reader.finish();
  if (out.is_text) out.text = reader.take_text();
  return out;
}

}  // namespace mirval::files
