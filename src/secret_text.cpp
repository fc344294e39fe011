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

// The offset of the first ill-formed sequence in `bytes` at or after
// `from`, which must start a sequence: one sequence at a time.
std::optional<std::size_t> find_invalid_utf8_from(std::string_view bytes, std::size_t from) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = from; at < bytes.size();) {
    const std::size_t length = sequence_length(begin + at, bytes.size() - at);
    if (length == 0) {
      return at;
    }
    at += length;
  }
  return std::nullopt;
}

// The same rules as sequence_length, as a deterministic automaton whose
// states are bit offsets: transitions.on[byte] holds, at bit offset s, the
// six bits of the state that follows s on that byte.  One shift a byte and
// no branch make it much faster on text that isn't ASCII.  Rejection is
// state 0, so that it holds whatever follows.
constexpr unsigned state_bits = 6;
enum State : unsigned {
  rejected = 0,
  expecting_lead = 1 * state_bits,
  one_more = 2 * state_bits,    // one continuation byte to come
  two_more = 3 * state_bits,    // two to come
  three_more = 4 * state_bits,  // three to come
  after_e0 = 5 * state_bits,    // next A0-BF: no overlong form
  after_ed = 6 * state_bits,    // next 80-9F: no surrogate
  after_f0 = 7 * state_bits,    // next 90-BF: no overlong form
  after_f4 = 8 * state_bits,    // next 80-8F: nothing above U+10FFFF
};

// RFC 3629's table of well-formed sequences, one byte at a time: in state
// `from`, a byte from `first` to `last` leads to state `to`.  Any other
// byte is rejected.
struct Transition {
  unsigned from;
  unsigned first;
  unsigned last;
  unsigned to;
};

constexpr Transition rfc3629[] = {
    {expecting_lead, 0x00, 0x7F, expecting_lead},
    {expecting_lead, 0xC2, 0xDF, one_more},
    {expecting_lead, 0xE0, 0xE0, after_e0},
    {expecting_lead, 0xE1, 0xEC, two_more},
    {expecting_lead, 0xED, 0xED, after_ed},
    {expecting_lead, 0xEE, 0xEF, two_more},
    {expecting_lead, 0xF0, 0xF0, after_f0},
    {expecting_lead, 0xF1, 0xF3, three_more},
    {expecting_lead, 0xF4, 0xF4, after_f4},
    {one_more, 0x80, 0xBF, expecting_lead},
    {two_more, 0x80, 0xBF, one_more},
    {three_more, 0x80, 0xBF, two_more},
    {after_e0, 0xA0, 0xBF, one_more},
    {after_ed, 0x80, 0x9F, one_more},
    {after_f0, 0x90, 0xBF, two_more},
    {after_f4, 0x80, 0x8F, two_more},
};

struct Transitions {
  std::uint64_t on[256] = {};
  constexpr Transitions() {
    for (const Transition& transition : rfc3629) {
      for (unsigned byte = transition.first; byte <= transition.last; ++byte) {
        on[byte] |= std::uint64_t{transition.to} << transition.from;
      }
    }
  }
};

constexpr Transitions transitions;

// Bytes the automaton takes between checks for rejection.
constexpr std::size_t block_size = 32;

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::uint64_t state = expecting_lead;
  // The last offset known to start a sequence: where a precise search for
  // the fault starts once the automaton has found one.
  std::size_t sequence_start = 0;
  std::size_t at = 0;
  while (at < size) {
    if ((state & 63U) == expecting_lead) {
      sequence_start = at;
      // Most secrets are ASCII: pass over eight such bytes at a time.
      std::uint64_t word = 0;
      if (size - at >= sizeof word) {
        std::memcpy(&word, begin + at, sizeof word);
        if ((word & high_bits) == 0) {
          at += sizeof word;
          continue;
        }
      }
    }
    const std::size_t block_end = at + std::min(block_size, size - at);
    for (; at < block_end; ++at) {
      // A shift count is taken modulo 64 by the machine, so the mask costs
      // nothing.
      state = transitions.on[begin[at]] >> (state & 63U);
    }
    if ((state & 63U) == rejected) {
      return find_invalid_utf8_from(bytes, sequence_start);
    }
  }
  if ((state & 63U) != expecting_lead) {
    return find_invalid_utf8_from(bytes, sequence_start);
  }
  return std::nullopt;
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
