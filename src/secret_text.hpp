// The secret's text as the program reads it: strict UTF-8, one line-end form.
// Pure functions on a buffer; no I/O, so they are tested and fuzzed alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace secret_text {

/// The offset of the first byte of the first sequence in `bytes` that is not
/// well-formed UTF-8 as RFC 3629 defines it (no overlong forms, no UTF-16
/// surrogates, nothing above U+10FFFF, no sequence cut off at the end), or
/// nothing when all of `bytes` is well-formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

/// Turns every CR LF and every lone CR in the `size` bytes at `text` into one
/// LF, in place, and returns the new size.  Everything else stays as it is.
std::size_t unify_line_ends(char* text, std::size_t size);

}  // namespace secret_text
