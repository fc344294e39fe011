// UTF-8 text: the strict check, which the secret must pass and which the
// diagnostic's escaping of paths uses, where to cut it between characters,
// and its line ends.  Pure functions on a buffer; no I/O, so they are tested
// and fuzzed alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace utf8_text {

/// The offset of the first byte of the first sequence in `bytes` that is not
/// well-formed UTF-8 as RFC 3629 defines it (no overlong forms, no UTF-16
/// surrogates, nothing above U+10FFFF, no sequence cut off at the end), or
/// nothing when all of `bytes` is well-formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

/// The length of the longest start of the UTF-8 `text` that is at most
/// `limit` bytes long and ends between two characters: where to cut a text
/// that goes on in pieces, so that no character is split between two.
/// `limit` must be at least 4, the length of the longest character.
std::size_t whole_characters_within(std::string_view text, std::size_t limit);

/// Turns every CR LF and every lone CR in the `size` bytes at `text` into one
/// LF, in place, and returns the new size.  Everything else stays as it is.
std::size_t unify_line_ends(char* text, std::size_t size);

/// The size of `text` once every LF in it is CR LF.
std::size_t expanded_size(std::string_view text);

/// Turns every LF among the first `size` bytes at `text` into CR LF, in
/// place, working backwards; the buffer must hold `expanded` bytes, the
/// expanded_size of those `size`.
void expand_line_ends(char* text, std::size_t size, std::size_t expanded);

}  // namespace utf8_text
