#pragma once

#include <string_view>

namespace mirval {

// How the escapers below do their work. Both write the same bytes; the expanding one, which
// needs SSSE3, puts the backslashes in with a byte shuffle rather than a branch for each.
enum class EscapeKernel { Portable, Expanding };

// The fastest kernel this processor runs.
EscapeKernel best_escape_kernel();

// The body of `text`'s JSON string literal (no quotes), as dump_json writes it, for `text` that
// is valid UTF-8, written from `out` on; returns the end of what it wrote. `out` must have room
// for 6 * text.size() + 8 bytes.
char* write_json_string_body(char* out, std::string_view text,
                             EscapeKernel kernel = best_escape_kernel());

// `lines` (valid UTF-8, each line ended by "\n", a "\r" before it dropped) as JSON string
// literals, each followed by a comma, written from `out` on; returns the end of what it wrote.
// `out` must have room for 6 * lines.size() + 16 bytes.
char* write_json_string_lines(char* out, std::string_view lines,
                              EscapeKernel kernel = best_escape_kernel());

}  // namespace mirval
