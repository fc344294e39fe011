/*
 * Turns arbitrary bytes into one printable line. `line` joins the program's name, the object and
 * the reason, passing the last two through `escaped`, which splits its input at each invalid byte.
 * Well-formed stretches go through append_well_formed, which escapes controls, and invalid bytes
 * go straight to append_hex.
 */
#include "diagnostic.hpp"

#include "utf8_text.hpp"

namespace diagnostic {
namespace {

void append_hex(std::string& out, unsigned char byte) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  out.append("\\x").append(1, digits[byte >> 4U]).append(1, digits[byte & 0xFU]);
}

// Appends the well-formed UTF-8 at `bytes[from, to)`, escaping what could
// break the line or drive a terminal.
void append_well_formed(std::string& out, std::string_view bytes, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const auto next = at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) : 0U;
    // A backslash is escaped only before an x: the input text `\x41` comes out as `\x5Cx41`,
    // distinct from a real escape.
    if (byte < 0x20U || byte == 0x7FU || (byte == '\\' && next == 'x')) {
      append_hex(out, byte);
    } else if (byte == 0xC2U && next >= 0x80U && next <= 0x9FU) {
      // A C1 control, such as U+009B, which some terminals take as CSI.
      append_hex(out, byte);
      append_hex(out, next);
      ++at;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
}

}  // namespace

std::string escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The offset found counts from `at`; with nothing invalid left, this is the end. For the bytes
    // 61 FF 62 it's 1, then 3, giving `a\xFFb`.
    const std::size_t invalid = at + utf8_text::find_invalid_utf8(bytes.substr(at)).value_or(bytes.size() - at);
    append_well_formed(out, bytes, at, invalid);
    if (invalid < bytes.size()) {
      append_hex(out, static_cast<unsigned char>(bytes[invalid]));
    }
    at = invalid + 1;
  }
  return out;
}

std::string line(std::string_view object, std::string_view reason, std::string_view line_end) {
  std::string text(program_name);
  text.append(": ").append(escaped(object)).append(": ").append(escaped(reason)).append(line_end);
  return text;
}

}  // namespace diagnostic
