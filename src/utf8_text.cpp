#include "utf8_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace utf8_text {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// What the first byte of a sequence tells: the sequence's length (0 for a
// byte that starts none), the least code point that a sequence of that
// length may hold, and the code point's bits that the byte carries.
struct Lead {
  std::size_t length;
  std::uint32_t least;
  std::uint32_t bits;
};

Lead read_lead(unsigned char lead) {
  if (lead < 0x80U) {
    return {1, 0, lead};
  }
  if ((lead & 0xE0U) == 0xC0U) {
    return {2, 0x80, lead & 0x1FU};
  }
  if ((lead & 0xF0U) == 0xE0U) {
    return {3, 0x800, lead & 0x0FU};
  }
  if ((lead & 0xF8U) == 0xF0U) {
    return {4, 0x10000, lead & 0x07U};
  }
  return {0, 0, 0};
}

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80U) {
      ++at;  // ASCII, the most of any pass phrase
      continue;
    }
    const Lead lead = read_lead(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 0 || bytes.size() - at < lead.length) {
      return at;
    }
    std::uint32_t code_point = lead.bits;
    for (std::size_t i = 1; i < lead.length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if (!is_continuation(next)) {
        return at;
      }
      code_point = (code_point << 6U) | (next & 0x3FU);
    }
    // Overlong forms, UTF-16 surrogates and what lies beyond Unicode.
    if (code_point < lead.least || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
      return at;
    }
    at += lead.length;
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
  // Nothing moves before the first CR, and most texts have none.
  const void* first_cr = std::memchr(text, '\r', size);
  if (first_cr == nullptr) {
    return size;
  }
  auto out = static_cast<std::size_t>(static_cast<const char*>(first_cr) - text);
  for (std::size_t in = out; in < size; ++in) {
    if (text[in] == '\r') {
      text[out++] = '\n';
      if (in + 1 < size && text[in + 1] == '\n') {
        ++in;
      }
    } else {
      text[out++] = text[in];
    }
  }
  return out;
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

}  // namespace utf8_text
