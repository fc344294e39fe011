// The diagnostic's line: pure text rules, tested on every build.
#include "diagnostic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "named_case.hpp"

namespace {

using support::case_name;

// One row of the table. The name goes into the test's name, so it must be unique and use only
// letters, digits and underscores.
struct EscapeCase {
  const char* name;
  // A view carries its own length, so a row can hold a NUL; built from a bare literal, it would
  // end at the first one.
  std::string_view in;
  std::string_view out;
};

// Expected texts with escapes are raw strings: R"(\x0A)" is four characters, not a line feed.
// U+009B is the bytes C2 9B, and both are escaped, while C2 A0 stays. In "c1_control" the literal
// is split because a hex escape takes every hex digit after it, and would swallow the "31".
const EscapeCase escape_cases[] = {
    {"plain", "/home/me/ssh_askpass.secret", "/home/me/ssh_askpass.secret"},
    {"non_ascii_kept", "/srv/caf\xC3\xA9/\xE6\x97\xA5", "/srv/caf\xC3\xA9/\xE6\x97\xA5"},
    {"line_ends", "odd\nname\r", R"(odd\x0Aname\x0D)"},
    {"terminal_escape", "\x1B[31mred", R"(\x1B[31mred)"},
    {"nul_tab_del", std::string_view("a\0b\tc\x7F", 6), R"(a\x00b\x09c\x7F)"},
    // Each end of each escaped range, and the first byte kept past it.
    {"c0_first_u0000", std::string_view("a\0z", 3), R"(a\x00z)"},
    {"c0_last_u001f", "a\x1Fz", R"(a\x1Fz)"},
    {"space_after_c0_kept", "a z", "a z"},
    {"del_u007f", "a\x7Fz", R"(a\x7Fz)"},
    {"tilde_before_del_kept", "a~z", "a~z"},
    {"c1_control",
     "a\xC2\x9B"
     "31m",
     R"(a\xC2\x9B31m)"},
    {"c1_first_u0080", "a\xC2\x80z", R"(a\xC2\x80z)"},
    {"c1_last_u009f", "a\xC2\x9Fz", R"(a\xC2\x9Fz)"},
    {"u00a0_after_c1_kept", "a\xC2\xA0z", "a\xC2\xA0z"},
    {"latin1_letter_kept", "\xC2\xA0\xC3\x9F", "\xC2\xA0\xC3\x9F"},
    {"invalid_bytes", "a\xFF\xFE", R"(a\xFF\xFE)"},
    {"cut_off_sequence", "\xE2\x82", R"(\xE2\x82)"},
    {"cut_off_before_ascii", "\xE2\x82z", R"(\xE2\x82z)"},
    {"overlong", "\xC0\xAF", R"(\xC0\xAF)"},
    {"windows_path_kept", R"(C:\Users\me\ssh_askpass.secret)", R"(C:\Users\me\ssh_askpass.secret)"},
    {"unc_path_kept", R"(\\server\share\a)", R"(\\server\share\a)"},
    // Else "\x41" in a name would read back as "A".
    {"backslash_before_x", R"(C:\x41\xfiles)", R"(C:\x5Cx41\x5Cxfiles)"},
    {"backslash_last", R"(a\)", R"(a\)"},
};

class Escape : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, LeavesOneLineOfValidUtf8) { EXPECT_EQ(diagnostic::escaped(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Bytes, Escape, testing::ValuesIn(escape_cases), case_name<EscapeCase>);

// The line feed inside the object comes out as the four characters \x0A, while the line end passed
// as the third argument is appended unescaped.
TEST(Line, NamesTheProgramTheObjectAndTheReason) {
  EXPECT_EQ(diagnostic::line("/a\nb", "Is a directory", "\r\n"), "secret-askpass: /a\\x0Ab: Is a directory\r\n");
}

}  // namespace
