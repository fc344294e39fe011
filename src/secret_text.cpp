#include "secret_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>

namespace secret_text {
namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080U;
constexpr std::uint64_t low_bits = 0x0101010101010101U;

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Whether any of the eight bytes of `word` is a CR.
bool has_cr(std::uint64_t word) {
  const std::uint64_t zero_where_cr = word ^ (low_bits * '\r');
  return ((zero_where_cr - low_bits) & ~zero_where_cr & high_bits) != 0;
}

// UTF-8 is checked byte by byte, each byte against the three before it:
// no byte depends on the verdict for the one before, so a block of them is
// checked at once, which is what makes the check fast on text that is not
// ASCII.  Before the text and past its end, the bytes count as zeros.
constexpr std::ptrdiff_t lookback = 3;
constexpr std::ptrdiff_t block_size = 64;

// The rules are worked out with bitwise operators, not logical ones: with
// no branch, the compiler can check a block of bytes at once.
// NOLINTBEGIN(readability-implicit-bool-conversion)

// Whether the byte after `before3`, `before2` and `before1` must be a
// continuation byte, as one of them starts a sequence long enough to reach it.
bool continuation_expected(unsigned char before3, unsigned char before2, unsigned char before1) {
  return (before1 >= 0xC0) | (before2 >= 0xE0) | (before3 >= 0xF0);
}

// Whether the byte at `at` breaks a rule of RFC 3629, given the three
// bytes before it: a byte no UTF-8 uses; a continuation byte where none is
// expected, or another byte where one is (which also catches a sequence
// cut off at the end); a second byte out of the bounds that shut out
// overlong forms, UTF-16 surrogates and code points above U+10FFFF.
bool breaks_rules(const unsigned char* at) {
  const unsigned char byte = at[0];
  const unsigned char before1 = at[-1];
  const bool never_used = (byte == 0xC0) | (byte == 0xC1) | (byte >= 0xF5);
  const bool misplaced = is_continuation(byte) != continuation_expected(at[-3], at[-2], before1);
  const bool out_of_bounds = ((before1 == 0xE0) & (byte < 0xA0)) | ((before1 == 0xED) & (byte > 0x9F)) |
                             ((before1 == 0xF0) & (byte < 0x90)) | ((before1 == 0xF4) & (byte > 0x8F));
  return never_used | misplaced | out_of_bounds;
}

// NOLINTEND(readability-implicit-bool-conversion)

// Whether any of the block_size bytes from `first` breaks a rule.
bool block_breaks_rules(const unsigned char* first) {
  // ASCII, with no sequence from before reaching into it, breaks none.
  unsigned char all_bits = 0;
  for (std::ptrdiff_t i = 0; i < block_size; ++i) {
    all_bits |= first[i];
  }
  if (all_bits < 0x80 && !continuation_expected(first[-3], first[-2], first[-1])) {
    return false;
  }
  // The verdicts are kept apart and combined afterwards: a loop that folds
  // them as it goes is one that some compilers won't vectorize.
  std::array<bool, block_size> broken{};
  for (std::ptrdiff_t i = 0; i < block_size; ++i) {
    broken[i] = breaks_rules(first + i);
  }
  return std::reduce(broken.begin(), broken.end(), false, std::bit_or<>());
}

// The offset in `first`'s block of the first sequence that breaks a rule,
// in a block where one does: the byte that breaks it, or where that byte
// was to continue a sequence, the sequence's first byte.
std::ptrdiff_t invalid_sequence_in_block(const unsigned char* first) {
  std::ptrdiff_t at = 0;
  while (!breaks_rules(first + at)) {
    ++at;
  }
  if (continuation_expected(first[at - 3], first[at - 2], first[at - 1])) {
    do {
      --at;
    } while (is_continuation(first[at]));
  }
  return at;
}

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
  const auto* const text = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<std::ptrdiff_t>(bytes.size());
  // The first block and the last ones reach outside the text: they are
  // checked in a copy that has zeros there.
  std::array<unsigned char, lookback + block_size> padded{};
  // Three places past the end, so that a sequence cut off there shows.
  for (std::ptrdiff_t at = 0; at < size + lookback; at += block_size) {
    const unsigned char* first = padded.data() + lookback;
    if (at >= lookback && at + block_size <= size) {
      first = text + at;
    } else {
      padded.fill(0);
      const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, at - lookback);
      const std::ptrdiff_t to = std::min(size, at + block_size);
      std::copy(text + from, text + to, padded.begin() + (from - at + lookback));
    }
    if (block_breaks_rules(first)) {
      return at + invalid_sequence_in_block(first);
    }
  }
  return std::nullopt;
}

std::size_t whole_characters_within(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text.size();
  }
  std::size_t length = limit;
  while (length > 0 && is_continuation(static_cast<unsigned char>(text[length]))) {
    --length;
  }
  return length;
}

std::size_t unify_line_ends(char* text, std::size_t size) {
  char* const end = text + size;
  char* in = static_cast<char*>(std::memchr(text, '\r', size));
  if (in == nullptr) {
    return size;
  }
  char* out = in;
  while (in != end) {
    // `in` is at a CR: it and an LF right after it become one LF.
    *out++ = '\n';
    ++in;
    if (in != end && *in == '\n') {
      ++in;
    }
    // The run up to the next CR stays as it is, moved back over the bytes
    // dropped so far: word by word while no CR is in sight.
    std::uint64_t word = 0;
    while (end - in >= static_cast<std::ptrdiff_t>(sizeof word)) {
      std::memcpy(&word, in, sizeof word);
      if (has_cr(word)) {
        break;
      }
      std::memcpy(out, &word, sizeof word);
      in += sizeof word;
      out += sizeof word;
    }
    while (in != end && *in != '\r') {
      *out++ = *in++;
    }
  }
  return static_cast<std::size_t>(out - text);
}

std::size_t expanded_size(std::string_view text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void expand_line_ends(char* text, std::size_t size, std::size_t expanded) {
  // From the end backwards, so that nothing is overwritten before it moves.
  char* from = text + size;
  char* to = text + expanded;
  while (to > from) {
    const char c = *--from;
    *--to = c;
    if (c == '\n') {
      *--to = '\r';
    }
  }
}

}  // namespace secret_text
