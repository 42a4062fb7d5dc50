#include "common/json_escape.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/hex.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIRVAL_EXPANDING_ESCAPER 1
#endif

namespace mirval {
namespace {

// How each byte a JSON string must escape (quotation mark, backslash, C0 controls) is written,
// as nlohmann's serializer writes it: short forms where JSON has them, else \u00xx in lower case.
struct Escape {
  char text[8];
  std::uint8_t size;
};
constexpr std::array<Escape, 0x60> ESCAPES = [] {
  std::array<Escape, 0x60> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = {{'\\', 'u', '0', '0', hex_digit(c >> 4), hex_digit(c)}, 6};
  for (auto [c, short_form] : {std::pair{'"', '"'},
                               {'\\', '\\'},
                               {'\b', 'b'},
                               {'\t', 't'},
                               {'\n', 'n'},
                               {'\f', 'f'},
                               {'\r', 'r'}})
    table[static_cast<unsigned char>(c)] = {{'\\', short_form}, 2};
  return table;
}();

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

enum class LineEnds { Escaped, EndStrings };

// Writes the escape of the byte at `in` (one that needs_escape) and steps `in` past it; with
// LineEnds::EndStrings a "\n", or a "\r" just before one, ends the string and opens the next.
template <LineEnds Mode>
char* escape_one(char* out, const char*& in, const char* end) {
  const auto c = static_cast<unsigned char>(*in++);
  if constexpr (Mode == LineEnds::EndStrings) {
    if (c == '\n' || (c == '\r' && in < end && *in == '\n')) {
      if (c == '\r') ++in;
      std::memcpy(out, "\",\"", 3);
      return out + 3;
    }
  }
  std::memcpy(out, ESCAPES[c].text, 8);
  return out + ESCAPES[c].size;
}

// The last bytes, one at a time.
template <LineEnds Mode>
char* write_escaped_tail(char* out, const char* in, const char* const end) {
  while (in < end) {
    if (needs_escape(static_cast<unsigned char>(*in)))
      out = escape_one<Mode>(out, in, end);
    else
      *out++ = *in++;
  }
  return out;
}

#if defined(MIRVAL_EXPANDING_ESCAPER)
// Which of sixteen bytes are quotation marks or backslashes, and which are control bytes, a bit
// each; both kernels step on these.
struct StepMarks {
  unsigned marks;
  unsigned controls;
};
[[gnu::target("sse2"), gnu::always_inline]] inline StepMarks step_marks(__m128i bytes) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  return {static_cast<unsigned>(_mm_movemask_epi8(
              _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)))),
          static_cast<unsigned>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes)))};
}
#endif

// The escaped body of `in`..`end`. With LineEnds::EndStrings each "\n" (and a "\r" just before
// it) ends the string and opens the next: `","`. Bytes are copied sixteen at a time, the output
// cut back to the first byte that needs escaping; `out` has room for 6 bytes per input byte and
// 16 more.
template <LineEnds Mode>
char* write_escaped_portable(char* out, const char* in, const char* const end) {
#if defined(__SSE2__)
  const __m128i line_end = _mm_set1_epi8('\n');
  auto copy16 = [](char* to, const char* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  };
  // Sixteen bytes a step; a step may read sixteen more, up to where the next one ends.
  while (end - in >= 32) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto [marks, controls] = step_marks(bytes);
    const auto line_ends =
        Mode == LineEnds::EndStrings
            ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_end)))
            : 0u;
    if (controls & ~line_ends) {
      // A control byte that has an escape of its own: the bytes before it, then it.
      const int skip = std::countr_zero(marks | controls);
      copy16(out, in);
      in += skip;
      out += skip;
      out = escape_one<Mode>(out, in, end);
      continue;
    }
    // Quotation marks and backslashes, the usual case in lines of JSON, each get a backslash put
    // before them, and line ends become `","`, all within the step.
    const char* from = in;
    for (unsigned rest = marks | line_ends; rest != 0; rest &= rest - 1) {
      const int at = std::countr_zero(rest);
      copy16(out, from);
      out += in + at - from;
      if (line_ends & (1u << at)) {
        std::memcpy(out, "\",\"", 3);
        out += 3;
        from = in + at + 1;
      } else {
        *out++ = '\\';
        from = in + at;
      }
    }
    copy16(out, from);
    out += in + 16 - from;
    in += 16;
  }
#endif
  return write_escaped_tail<Mode>(out, in, end);
}

#if defined(MIRVAL_EXPANDING_ESCAPER)

// For each set of the eight bytes of a half step that need a backslash (a bit each), the byte
// shuffle that spreads the eight apart to make room for the backslashes, and the backslashes to
// put there.
struct Spread {
  std::array<std::array<std::uint8_t, 16>, 256> shuffle;
  std::array<std::array<std::uint8_t, 16>, 256> backslashes;
};
constexpr Spread SPREAD = [] {
  Spread table{};
  constexpr std::uint8_t ZERO = 0x80;  // a shuffle index with the high bit set gives 0
  for (unsigned marks = 0; marks < 256; ++marks) {
    unsigned to = 0;
    for (unsigned from = 0; from < 8; ++from) {
      if (marks & (1u << from)) {
        table.shuffle[marks][to] = ZERO;
        table.backslashes[marks][to++] = '\\';
      }
      table.shuffle[marks][to++] = static_cast<std::uint8_t>(from);
    }
    for (; to < 16; ++to) table.shuffle[marks][to] = ZERO;
  }
  return table;
}();

// Writes the first eight bytes of `bytes` from `out` on, with a backslash before each byte that
// `marks` names (16 bytes are stored), and returns the end of the first `count` of them.
[[gnu::target("ssse3,popcnt")]] inline char* spread8(char* out, __m128i bytes, unsigned marks,
                                                     unsigned count) {
  const auto shuffle =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(SPREAD.shuffle[marks].data()));
  const auto backslashes =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(SPREAD.backslashes[marks].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_shuffle_epi8(bytes, shuffle), backslashes));
  return out + count + std::popcount(marks & ((1u << count) - 1));
}

// The same text as write_escaped_portable. Each step takes sixteen bytes up to the first control
// byte among them (in lines of JSON, the line end), writes them with their quotation marks and
// backslashes escaped, then the control byte's escape. No branch depends on where the marks are,
// so a line's many quotation marks cost no mispredicted branches.
template <LineEnds Mode>
[[gnu::target("ssse3,popcnt")]] char* write_escaped_expanding(char* out, const char* in,
                                                              const char* const end) {
  while (end - in >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto [marks, controls] = step_marks(bytes);
    // A branch, not a select: the next step's load then need not wait for this one's compares.
    if (controls == 0) [[likely]] {
      out = spread8(out, bytes, marks & 0xFF, 8);
      out = spread8(out, _mm_srli_si128(bytes, 8), marks >> 8, 8);
      in += 16;
      continue;
    }
    const auto count = static_cast<unsigned>(std::countr_zero(controls));
    out = spread8(out, bytes, marks & 0xFF, count < 8 ? count : 8);
    out = spread8(out, _mm_srli_si128(bytes, 8), marks >> 8, count < 8 ? 0 : count - 8);
    in += count;
    out = escape_one<Mode>(out, in, end);
  }
  return write_escaped_tail<Mode>(out, in, end);
}

#endif

template <LineEnds Mode>
char* write_escaped(char* out, const char* in, const char* end, EscapeKernel kernel) {
#if defined(MIRVAL_EXPANDING_ESCAPER)
  if (kernel == EscapeKernel::Expanding) return write_escaped_expanding<Mode>(out, in, end);
#endif
  return write_escaped_portable<Mode>(out, in, end);
}

}  // namespace

EscapeKernel best_escape_kernel() {
#if defined(MIRVAL_EXPANDING_ESCAPER)
  static const bool expanding = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  if (expanding) return EscapeKernel::Expanding;
#endif
  return EscapeKernel::Portable;
}

char* write_json_string_body(char* out, std::string_view text, EscapeKernel kernel) {
  return write_escaped<LineEnds::Escaped>(out, text.data(), text.data() + text.size(), kernel);
}

char* write_json_string_lines(char* out, std::string_view lines, EscapeKernel kernel) {
  if (lines.empty()) return out;
  *out++ = '"';
  // Each line end wrote the opening quote of a string that never comes.
  return write_escaped<LineEnds::EndStrings>(out, lines.data(), lines.data() + lines.size(),
                                             kernel) -
         1;
}

}  // namespace mirval
