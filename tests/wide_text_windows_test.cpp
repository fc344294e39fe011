#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

#include "named_case.hpp"
#include "wide_text.hpp"

namespace {

using support::case_name;

// The error codes as values: the macros' literals bring their own suffix.
constexpr DWORD success = ERROR_SUCCESS;
constexpr DWORD not_utf8 = ERROR_NO_UNICODE_TRANSLATION;
constexpr DWORD overflow = ERROR_ARITHMETIC_OVERFLOW;

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

const ConversionCase conversion_cases[] = {
    {"empty", "", L""},
    {"ascii_with_line_ends", "pass\r\nphrase\r\n", L"pass\r\nphrase\r\n"},
    {"nul_byte", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    {"multilingual", "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5", L"caf\u00E9 \u20AC \u65E5"},
    // A character outside the BMP takes two UTF-16 units.
    {"surrogate_pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GoesBothWaysUnchanged) {
  std::wstring wide = L"left over";
  EXPECT_EQ(wide_text::from_utf8(GetParam().utf8, wide), success);
  EXPECT_EQ(wide, GetParam().wide);
  std::string utf8 = "left over";
  EXPECT_EQ(wide_text::to_utf8(GetParam().wide, utf8), success);
  EXPECT_EQ(utf8, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, Conversion, testing::ValuesIn(conversion_cases), case_name<ConversionCase>);

TEST(Conversion, RefusesWhatIsNotUtf8) {
  std::wstring wide;
  EXPECT_EQ(wide_text::from_utf8("p\xFFss", wide), not_utf8);
}

TEST(Conversion, UnpairedSurrogateBecomesReplacementCharacter) {
  std::string utf8;
  EXPECT_EQ(wide_text::to_utf8(L"a\xD800z", utf8), success);
  EXPECT_EQ(utf8, "a\xEF\xBF\xBDz");
}

// More than the system converts at once is refused before the system sees
// it: the length would reach it cut to an int.  Never read, so a short
// buffer serves.
TEST(Conversion, RefusesMoreThanOneCallConverts) {
  const wchar_t text[] = L"ab";
  std::string utf8;
  EXPECT_EQ(wide_text::to_utf8(std::wstring_view(text, std::size_t{INT_MAX} + 2), utf8), overflow);
}

struct MessageCase {
  const char* name;
  DWORD error;
  std::string_view windows_text;
  std::string_view wine_text;  // where Wine words it otherwise
};

const MessageCase message_cases[] = {
    {"file_not_found", ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.", "File not found."},
    {"access_denied", ERROR_ACCESS_DENIED, "Access is denied.", "Access denied."},
};

class Message : public testing::TestWithParam<MessageCase> {};

TEST_P(Message, IsTheSystemsTextWithoutItsLineEnd) {
  const std::string message = wide_text::system_message(GetParam().error);
  EXPECT_TRUE(message == GetParam().windows_text || message == GetParam().wine_text) << message;
}

INSTANTIATE_TEST_SUITE_P(Errors, Message, testing::ValuesIn(message_cases), case_name<MessageCase>);

TEST(Message, UnknownErrorIsNamedByNumber) { EXPECT_EQ(wide_text::system_message(0x2000FFFFU), "error 536936447"); }

}  // namespace
