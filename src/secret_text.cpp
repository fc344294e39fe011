#include "secret_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// The length of the well-formed sequence that starts at `bytes`, of which
// `available` bytes exist, or 0 if none starts there.  The bounds on the
// second byte are the ones that shut out overlong forms, surrogates and
// code points above U+10FFFF.
std::size_t sequence_length(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead < 0x80) {
    return 1;
  }
  if (lead < 0xC2) {
    return 0;
  }
  if (lead < 0xE0) {
    length = 2;
  } else if (lead < 0xF0) {
    length = 3;
    second_min = lead == 0xE0 ? 0xA0 : 0x80;
    second_max = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead < 0xF5) {
    length = 4;
    second_min = lead == 0xF0 ? 0x90 : 0x80;
    second_max = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (available < length || bytes[1] < second_min || bytes[1] > second_max) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(bytes[i])) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size) {
    // Most secrets are ASCII: pass over eight such bytes at a time.
    std::uint64_t word = 0;
    if (size - at >= sizeof word) {
      std::memcpy(&word, begin + at, sizeof word);
      if ((word & high_bits) == 0) {
        at += sizeof word;
        continue;
      }
    }
    const std::size_t length = sequence_length(begin + at, size - at);
    if (length == 0) {
      return at;
    }
    at += length;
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
