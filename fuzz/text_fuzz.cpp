// libFuzzer target for the text rules: the UTF-8 check must agree with a
// plain decoder written straight from RFC 3629, and the line-end
// unification with a plain loop; the CR LF expansion must undo into the
// unified text; a cut for pieces must leave whole characters; a diagnostic
// must stay one line of valid UTF-8; on any input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostic.hpp"
#include "secret_text.hpp"

namespace {

// Decodes one code point at a time, the slow and obvious way: the lead byte
// gives the length and the first bits, each continuation six more; the
// result must not be overlong, a surrogate or above U+10FFFF.  Returns the
// offset where the first ill-formed sequence starts.
std::optional<std::size_t> reference_invalid_at(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    std::uint32_t smallest = 0;
    if (lead <= 0x7F) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0U) == 0xC0U) {
      length = 2;
      code_point = lead & 0x1FU;
      smallest = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
      length = 3;
      code_point = lead & 0x0FU;
      smallest = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
      length = 4;
      code_point = lead & 0x07U;
      smallest = 0x10000;
    } else {
      return at;
    }
    if (text.size() - at < length) {
      return at;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0U) != 0x80U) {
        return at;
      }
      code_point = (code_point << 6U) | (next & 0x3FU);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < smallest || surrogate || code_point > 0x10FFFF) {
      return at;
    }
    at += length;
  }
  return std::nullopt;
}

std::string reference_line_ends(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  require(secret_text::find_invalid_utf8(input) == reference_invalid_at(input));

  std::string unified = input;
  unified.resize(secret_text::unify_line_ends(unified.data(), unified.size()));
  require(unified == reference_line_ends(input));
  require(unified.find('\r') == std::string::npos);
  require(unified.size() <= input.size());
  // Line ends are ASCII: unifying them can't make or break UTF-8.
  require(secret_text::find_invalid_utf8(unified).has_value() == reference_invalid_at(input).has_value());

  std::string expanded = unified;
  const std::size_t expanded_size = secret_text::expanded_size(unified);
  expanded.resize(expanded_size);
  secret_text::expand_line_ends(expanded.data(), unified.size(), expanded_size);
  require(expanded_size == unified.size() + static_cast<std::size_t>(std::count(unified.begin(), unified.end(), '\n')));
  for (std::size_t at = expanded.find('\n'); at != std::string::npos; at = expanded.find('\n', at + 1)) {
    require(at > 0 && expanded[at - 1] == '\r');
  }
  expanded.resize(secret_text::unify_line_ends(expanded.data(), expanded.size()));
  require(expanded == unified);

  // A cut for pieces falls between characters, as close to its limit as
  // the longest character allows.
  if (!reference_invalid_at(input)) {
    const std::size_t limit = 4 + size % 13;
    const std::size_t cut = secret_text::whole_characters_within(input, limit);
    require(cut == std::min(input.size(), limit) || (cut + 4 > limit && cut < input.size()));
    require(!reference_invalid_at(std::string_view(input).substr(0, cut)));
  }

  const std::string line = diagnostic::line(input, input, "\n");
  require(!secret_text::find_invalid_utf8(line).has_value());
  require(line.find_first_of(std::string_view("\r\n\x1B\x7F\0", 5)) == line.size() - 1);
  return 0;
}
