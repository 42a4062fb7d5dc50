#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::files {

// Checks a byte stream fed in pieces of any size to be UTF-8 as a whole (a sequence split
// between two pieces included) and keeps only its first `max_scalars` characters, so a text of
// any length is checked in bounded memory.
class Utf8PrefixReader {
 public:
  explicit Utf8PrefixReader(std::size_t max_scalars) : m_max_scalars(max_scalars) {}

  // Takes the next bytes; false from the first ill-formed byte on, which later bytes can never
  // mend.
  bool feed(std::string_view bytes);
  // Ends the stream: false when it is not UTF-8, a sequence cut off by the end included.
  bool finish();

  // The kept characters, whole scalar values only.
  const std::string& text() const { return m_text; }
  std::string take_text() { return std::move(m_text); }

 private:
  void keep(std::string_view valid);

  std::size_t m_max_scalars;
  std::size_t m_kept_scalars = 0;
  std::string m_text;
  // The start of a sequence that the last piece cut off (at most 3 bytes).
  char m_carry[4] = {};
  std::size_t m_carry_size = 0;
  bool m_valid = true;
};

struct TextPrefix {
  std::string text;     // the first characters of the file
  bool is_text = true;  // false when the file is not UTF-8 as a whole
};

// Streams the regular file at `path` through a Utf8PrefixReader. The file is opened as
// `open_regular_file` opens it (a folder fails with the system's error, a FIFO, device or socket
// with "not a regular file", before any read). Reading stops at the first ill-formed byte.
// Memory is one read buffer and the kept characters, whatever the file's size.
// Any thread; blocking.
Result<TextPrefix> read_text_prefix(std::string_view path, std::size_t max_scalars);

}  // namespace mirval::files
