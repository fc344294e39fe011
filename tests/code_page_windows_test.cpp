/*
 * Checks that code_page::convert_from_utf8 either converts a text exactly, in place, or returns an
 * error and leaves the text untouched. The table drives one parameterized test for both outcomes;
 * a code page that doesn't exist has a test of its own.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "code_page.hpp"
#include "named_case.hpp"

namespace {

using support::case_name;

constexpr DWORD success = ERROR_SUCCESS;
constexpr DWORD no_exact_form = ERROR_NO_UNICODE_TRANSLATION;

struct ConversionCase {
  const char* name;
  unsigned page;
  std::string utf8;
  std::optional<std::string> converted;  // none: refused
};

// The string with a NUL is built with its length, as a plain literal would stop at the NUL and
// test only "a".
const ConversionCase conversion_cases[] = {
    {"empty", 1252, "", ""},
    {"ascii_with_line_ends", 1252, "pass\r\nphrase\r\n", "pass\r\nphrase\r\n"},
    {"latin_letter", 1252, "caf\xC3\xA9", "caf\xE9"},
    {"euro_sign", 1252, "\xE2\x82\xAC", "\x80"},
    {"nul_byte", 1252, std::string("a\0b", 3), std::string("a\0b", 3)},
    {"japanese_refused", 1252, "caf\xC3\xA9 \xE6\x97\xA5", std::nullopt},
    {"emoji_refused", 1252, "\xF0\x9F\x98\x80", std::nullopt},
    // Without the no-best-fit rule, U+0101 would quietly become "a".
    {"best_fit_refused", 1252, "p\xC4\x81ss", std::nullopt},
    {"japanese_in_shift_jis", 932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
    {"emoji_refused_in_shift_jis", 932, "\xF0\x9F\x98\x80", std::nullopt},
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, IsExactOrRefused) {
  std::string text = GetParam().utf8;
  const DWORD error = code_page::convert_from_utf8(text, GetParam().page);
  // This asks whether a result is expected, not whether it's empty: the "empty" case holds an
  // empty string and so must succeed.
  if (GetParam().converted) {
    EXPECT_EQ(error, success);
    EXPECT_EQ(text, *GetParam().converted);
  } else {
    EXPECT_EQ(error, no_exact_form);
    EXPECT_EQ(text, GetParam().utf8) << "a refused text must stay as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, Conversion, testing::ValuesIn(conversion_cases), case_name<ConversionCase>);

TEST(Conversion, UnknownCodePageIsAnError) {
  std::string text = "pass";
  // Any error will do here, unlike the refusals above, which must give no_exact_form.
  EXPECT_NE(code_page::convert_from_utf8(text, 12345), success);
  EXPECT_EQ(text, "pass");
}

}  // namespace
