// libFuzzer target for the text rules: the UTF-8 check must agree with the
// byte ranges of RFC 3629's grammar, and the line-end
// unification with a plain loop; the CR LF expansion must undo into the
// unified text; a cut for pieces must leave whole characters; a diagnostic
// must stay one line of valid UTF-8 with no control character in it but
// its line end; on any input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic.hpp"
#include "utf8_text.hpp"

namespace {

// The byte ranges of RFC 3629's grammar (UTF8-char), read as they are
// written there rather than by decoding: each row is a lead range and the
// ranges of the bytes that must follow it.  Returns the offset where the
// first sequence that matches no row starts.
struct ByteRange {
  unsigned char low;
  unsigned char high;
};

struct SequenceRule {
  ByteRange lead;
  std::vector<ByteRange> tail;
};

const ByteRange any_tail{0x80, 0xBF};

const SequenceRule sequence_rules[] = {
    {{0x00, 0x7F}, {}},
    {{0xC2, 0xDF}, {any_tail}},
    {{0xE0, 0xE0}, {{0xA0, 0xBF}, any_tail}},
    {{0xE1, 0xEC}, {any_tail, any_tail}},
    {{0xED, 0xED}, {{0x80, 0x9F}, any_tail}},
    {{0xEE, 0xEF}, {any_tail, any_tail}},
    {{0xF0, 0xF0}, {{0x90, 0xBF}, any_tail, any_tail}},
    {{0xF1, 0xF3}, {any_tail, any_tail, any_tail}},
    {{0xF4, 0xF4}, {{0x80, 0x8F}, any_tail, any_tail}},
};

bool in_range(ByteRange range, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= range.low && value <= range.high;
}

// The length of the well-formed character at the start of `text`, or 0.
std::size_t character_length(std::string_view text) {
  for (const SequenceRule& rule : sequence_rules) {
    if (!in_range(rule.lead, text[0])) {
      continue;
    }
    if (text.size() <= rule.tail.size()) {
      return 0;
    }
    for (std::size_t i = 0; i < rule.tail.size(); ++i) {
      if (!in_range(rule.tail[i], text[1 + i])) {
        return 0;
      }
    }
    return 1 + rule.tail.size();
  }
  return 0;
}

std::optional<std::size_t> reference_invalid_at(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = character_length(text.substr(at));
    if (length == 0) {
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

// Whether `text`, well-formed UTF-8, holds a C0 control, DEL or a C1
// control (U+0080 to U+009F, two bytes from 0xC2 0x80 to 0xC2 0x9F).
bool has_control_character(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0U;
    if (byte < 0x20U || byte == 0x7FU || (byte == 0xC2U && next >= 0x80U && next <= 0x9FU)) {
      return true;
    }
  }
  return false;
}

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  require(utf8_text::find_invalid_utf8(input) == reference_invalid_at(input));

  std::string unified = input;
  unified.resize(utf8_text::unify_line_ends(unified.data(), unified.size()));
  require(unified == reference_line_ends(input));
  require(unified.find('\r') == std::string::npos);
  require(unified.size() <= input.size());
  // Line ends are ASCII: unifying them can't make or break UTF-8.
  require(utf8_text::find_invalid_utf8(unified).has_value() == reference_invalid_at(input).has_value());

  std::string expanded = unified;
  const std::size_t expanded_size = utf8_text::expanded_size(unified);
  expanded.resize(expanded_size);
  utf8_text::expand_line_ends(expanded.data(), unified.size(), expanded_size);
  require(expanded_size == unified.size() + static_cast<std::size_t>(std::count(unified.begin(), unified.end(), '\n')));
  for (std::size_t at = expanded.find('\n'); at != std::string::npos; at = expanded.find('\n', at + 1)) {
    require(at > 0 && expanded[at - 1] == '\r');
  }
  expanded.resize(utf8_text::unify_line_ends(expanded.data(), expanded.size()));
  require(expanded == unified);

  // A cut for pieces falls between characters, as close to its limit as
  // the longest character allows.
  if (!reference_invalid_at(input)) {
    const std::size_t limit = 4 + size % 13;
    const std::size_t cut = utf8_text::whole_characters_within(input, limit);
    require(cut == std::min(input.size(), limit) || (cut + 4 > limit && cut < input.size()));
    require(!reference_invalid_at(std::string_view(input).substr(0, cut)));
  }

  const std::string line = diagnostic::line(input, input, "\n");
  require(!utf8_text::find_invalid_utf8(line).has_value());
  require(line.back() == '\n');
  require(!has_control_character(std::string_view(line).substr(0, line.size() - 1)));
  return 0;
}
