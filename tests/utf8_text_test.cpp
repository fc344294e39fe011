#include "utf8_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "named_case.hpp"

namespace {

using support::case_name;

struct Utf8Case {
  const char* name;
  std::string_view bytes;
  std::optional<std::size_t> invalid_at;
};

// Every sequence length, each side of each boundary of RFC 3629, and the
// ways a sequence can be broken.
const Utf8Case utf8_cases[] = {
    {"empty", "", std::nullopt},
    {"ascii", "plain text 0123456789 ~", std::nullopt},
    {"nul_is_valid", std::string_view("a\0b", 3), std::nullopt},
    {"u007f_last_one_byte", "\x7F", std::nullopt},
    {"u0080_first_two_byte", "\xC2\x80", std::nullopt},
    {"u07ff_last_two_byte", "\xDF\xBF", std::nullopt},
    {"u0800_first_three_byte", "\xE0\xA0\x80", std::nullopt},
    {"ud7ff_before_surrogates", "\xED\x9F\xBF", std::nullopt},
    {"ue000_after_surrogates", "\xEE\x80\x80", std::nullopt},
    {"uffff_last_three_byte", "\xEF\xBF\xBF", std::nullopt},
    {"u10000_first_four_byte", "\xF0\x90\x80\x80", std::nullopt},
    {"u10ffff_last_code_point", "\xF4\x8F\xBF\xBF", std::nullopt},
    {"bom", "\xEF\xBB\xBFpass", std::nullopt},
    {"multilingual", "p\xC3\xA4ss \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", std::nullopt},
    {"lone_continuation", "\x80", 0},
    {"continuation_after_ascii", "0123456789\xBF", 10},
    {"c0_overlong_two_byte", "\xC0\xAF", 0},
    {"c1_overlong_two_byte", "\xC1\xBF", 0},
    {"e0_overlong_three_byte", "\xE0\x9F\xBF", 0},
    {"f0_overlong_four_byte", "\xF0\x8F\xBF\xBF", 0},
    {"ud800_first_surrogate", "ab\xED\xA0\x80", 2},
    {"udfff_last_surrogate", "\xED\xBF\xBF", 0},
    {"u110000_above_max", "\xF4\x90\x80\x80", 0},
    // No byte from F5 up starts a sequence, whatever follows it.
    {"f5_lead", "\xF5\x80\x80\x80", 0},
    {"f6_lead", "pass\xF6\x80\x80\x80", 4},
    {"f7_lead", "pass\xF7\xBF\xBF\xBF", 4},
    {"f8_lead", "pass\xF8\x88\x80\x80\x80", 4},
    {"f9_lead", "pass\xF9\x80\x80\x80", 4},
    {"fa_lead", "pass\xFA\x80\x80\x80", 4},
    {"fb_lead", "pass\xFB\xBF\xBF\xBF", 4},
    {"fc_lead", "pass\xFC\x84\x80\x80\x80\x80", 4},
    {"fd_lead", "pass\xFD\x80\x80\x80", 4},
    {"fe_lead", "pass\xFE\x80\x80\x80", 4},
    {"ff_lead", "pass\xFF\x80\x80\x80", 4},
    {"ff_byte", "pass\xFF", 4},
    {"fe_byte", "\xFE", 0},
    {"two_byte_cut_at_end", "abc\xC3", 3},
    {"three_byte_cut_at_end", "abcdefghij\xE2\x82", 10},
    {"four_byte_cut_at_end", "\xF0\x9F\x98", 0},
    {"two_byte_bad_continuation", "\xC3(", 0},
    {"three_byte_bad_third", "\xE2\x82(", 0},
    {"four_byte_bad_fourth", "\xF0\x9F\x98(", 0},
    // A lead where a continuation must be: each would make a code point in
    // range if its bits were taken.
    {"two_byte_lead_as_second", "pass\xC3\xC3", 4},
    {"two_byte_lead_as_second_of_three", "\xE2\xC2\xAC", 0},
    {"three_byte_lead_as_third", "\xE2\x82\xE2\x82\xAC", 0},
    {"four_byte_lead_as_fourth", "\xF0\x9F\x98\xF0\x9F\x98\x80", 0},
    {"valid_then_invalid", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3", 9},
    {"first_of_two_faults", "12345678\xC3\xA9x\xFFy\xFF", 11},
    // Runs of characters of every length, with the fault, or the last
    // character, well after the start: each offset counts every byte before.
    {"fault_after_long_multilingual_run",
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
     "\xF0\x9F\x98\x80\xC3\xA9\xE2\x82(",
     34},
    {"valid_after_long_multilingual_run",
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
     "\xC3\xA9"
     "a\xF0\x9F\x98\x80",
     std::nullopt},
    {"cut_off_after_long_multilingual_run",
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
     "\xC3\xA9"
     "\xC3\xA9\xC3\xA9\xF0\x9F\x98",
     34},
};

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, FindsTheFirstInvalidSequence) {
  EXPECT_EQ(utf8_text::find_invalid_utf8(GetParam().bytes), GetParam().invalid_at);
}

INSTANTIATE_TEST_SUITE_P(Rfc3629, Utf8, testing::ValuesIn(utf8_cases), case_name<Utf8Case>);

struct ViewCase {
  const char* name;
  std::string_view text;
  std::size_t view_size;
  std::size_t invalid_at;
};

// A view that ends inside a character, of a text that goes on with the
// character's rest: the check must end with the view, not with the text.
const ViewCase view_cases[] = {
    {"two_byte_cut_after_lead", "ab\xC3\xA9", 3, 2},
    {"three_byte_cut_after_lead", "ab\xE2\x82\xAC", 3, 2},
    {"three_byte_cut_after_second", "ab\xE2\x82\xAC", 4, 2},
    {"four_byte_cut_after_lead", "\xF0\x9F\x98\x80", 1, 0},
    {"four_byte_cut_after_third", "pass\xF0\x9F\x98\x80", 7, 4},
};

class Utf8View : public testing::TestWithParam<ViewCase> {};

TEST_P(Utf8View, EndsWhereTheViewEnds) {
  // On the heap and no larger than the text, so that AddressSanitizer also
  // sees a read past the text's own end.
  const std::vector<char> text(GetParam().text.begin(), GetParam().text.end());
  EXPECT_EQ(utf8_text::find_invalid_utf8(std::string_view(text.data(), GetParam().view_size)), GetParam().invalid_at);
}

INSTANTIATE_TEST_SUITE_P(Rfc3629, Utf8View, testing::ValuesIn(view_cases), case_name<ViewCase>);

struct LineEndCase {
  const char* name;
  std::string_view in;
  std::string_view out;
};

const LineEndCase line_end_cases[] = {
    {"empty", "", ""},
    {"no_line_end", "abc", "abc"},
    {"lf_kept", "a\nb\n", "a\nb\n"},
    {"crlf", "a\r\nb\r\n", "a\nb\n"},
    {"lone_cr", "a\rb\r", "a\nb\n"},
    {"cr_is_last_byte", "abc\r", "abc\n"},
    {"cr_only", "\r", "\n"},
    {"cr_cr_lf", "a\r\r\nb", "a\n\nb"},
    {"lf_cr_is_two_line_ends", "a\n\rb", "a\n\nb"},
    {"mixed", "1\r\n2\r3\n4", "1\n2\n3\n4"},
    {"blank_lines_kept", "\r\n\r\n\n\r", "\n\n\n\n"},
    {"spaces_kept", "  pass  \r\n", "  pass  \n"},
    {"bom_kept", "\xEF\xBB\xBFpass\r\n", "\xEF\xBB\xBFpass\n"},
    {"multibyte_untouched", "\xC3\xA9\r\n\xE2\x82\xAC\r", "\xC3\xA9\n\xE2\x82\xAC\n"},
    // The first CR well after the start, where the text starts to move;
    // after it, each CR LF leaves the text one byte further behind where it
    // is read, and CRs come at each place of a line.
    {"first_cr_after_long_runs", "0123456789abcdef\r\n0123456789abcdefg\r\n\r\n0123456789",
     "0123456789abcdef\n0123456789abcdefg\n\n0123456789"},
    {"cr_at_each_place_in_a_line", "\r1234567\r1234567\r\n1234567\r\n\r234567\r\n234567\r\r",
     "\n1234567\n1234567\n1234567\n\n234567\n234567\n\n"},
};

class LineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, BecomeOneLfEach) {
  std::string text(GetParam().in);
  text.resize(utf8_text::unify_line_ends(text.data(), text.size()));
  EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Forms, LineEnds, testing::ValuesIn(line_end_cases), case_name<LineEndCase>);

struct ExpansionCase {
  const char* name;
  std::string_view in;
  std::string_view out;
};

const ExpansionCase expansion_cases[] = {
    {"empty", "", ""},
    {"no_line_end", "abc", "abc"},
    {"lf_only", "\n", "\r\n"},
    {"first_and_last", "\na\n", "\r\na\r\n"},
    {"blank_lines", "a\n\n\nb", "a\r\n\r\n\r\nb"},
    {"multibyte_untouched", "\xC3\xA9\n\xE2\x82\xAC", "\xC3\xA9\r\n\xE2\x82\xAC"},
};

class Expansion : public testing::TestWithParam<ExpansionCase> {};

TEST_P(Expansion, MakesEachLfCrLf) {
  std::string text(GetParam().in);
  const std::size_t expanded = utf8_text::expanded_size(text);
  EXPECT_EQ(expanded, GetParam().out.size());
  text.resize(expanded);
  utf8_text::expand_line_ends(text.data(), GetParam().in.size(), expanded);
  EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Forms, Expansion, testing::ValuesIn(expansion_cases), case_name<ExpansionCase>);

}  // namespace

namespace {

struct CutCase {
  const char* name;
  std::string_view text;
  std::size_t limit;
  std::size_t length;
};

// A character cut in two would reach a UTF-16 console as two halves, each
// shown as U+FFFD.
const CutCase cut_cases[] = {
    {"shorter_than_the_limit", "ab", 4, 2},
    {"exactly_the_limit", "abcd", 4, 4},
    {"ascii_cut_anywhere", "abcdef", 4, 4},
    {"two_byte_kept_whole", "abc\xC3\xA9", 4, 3},
    {"three_byte_kept_whole", "ab\xE2\x82\xAC", 4, 2},
    {"four_byte_kept_whole", "abc\xF0\x9F\x98\x80", 6, 3},
    {"four_byte_ending_at_the_limit", "ab\xF0\x9F\x98\x80z", 6, 6},
    {"character_starting_at_the_limit", "abcd\xF0\x9F\x98\x80", 4, 4},
};

class Cut : public testing::TestWithParam<CutCase> {};

TEST_P(Cut, FallsBetweenCharacters) {
  EXPECT_EQ(utf8_text::whole_characters_within(GetParam().text, GetParam().limit), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Pieces, Cut, testing::ValuesIn(cut_cases), case_name<CutCase>);

}  // namespace
