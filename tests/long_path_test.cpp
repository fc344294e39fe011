// The long Windows path form: pure text rules, tested on every build whether
// or not the system can reach them.
#include "long_path.hpp"

#include <gtest/gtest.h>

#include <string>

#include "named_case.hpp"

namespace {

using support::case_name;

// Runs each path in a table through two conversions in turn, first to the form free of the length
// limit, then back to the form for diagnostics, and compares both results with the row.
struct LongPathCase {
  const char* name;
  std::wstring written;
  std::wstring unlimited;
  std::wstring shown;  // in a diagnostic
};

// Must stay above the table, whose rows copy it during start-up: within a file, such objects are
// initialised in order of definition.
const std::wstring long_name(300, L'a');

// The drive prefix is 3 characters, so 256 more make 259, left alone, and 257 make 260, which
// gains the prefix.
const LongPathCase long_path_cases[] = {
    {"short_drive_path", LR"(C:\a\b)", LR"(C:\a\b)", LR"(C:\a\b)"},
    {"just_short_enough", LR"(C:\)" + std::wstring(256, L'a'), LR"(C:\)" + std::wstring(256, L'a'),
     LR"(C:\)" + std::wstring(256, L'a')},
    {"just_too_long", LR"(C:\)" + std::wstring(257, L'a'), LR"(\\?\C:\)" + std::wstring(257, L'a'),
     LR"(C:\)" + std::wstring(257, L'a')},
    {"long_unc_path", LR"(\\server\share\)" + long_name, LR"(\\?\UNC\server\share\)" + long_name,
     LR"(\\server\share\)" + long_name},
    {"long_already_unlimited", LR"(\\?\C:\)" + long_name, LR"(\\?\C:\)" + long_name, LR"(C:\)" + long_name},
    {"long_device_path", LR"(\\.\C:\)" + long_name, LR"(\\.\C:\)" + long_name, LR"(\\.\C:\)" + long_name},
};

class LongPath : public testing::TestWithParam<LongPathCase> {};

TEST_P(LongPath, OpensWhateverItsLengthAndShowsAsWritten) {
  const std::wstring unlimited = long_path::without_length_limit(GetParam().written);
  EXPECT_EQ(unlimited, GetParam().unlimited);
  // Takes the converted path, so one written with the prefix is shown without it.
  EXPECT_EQ(long_path::as_written(unlimited), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Forms, LongPath, testing::ValuesIn(long_path_cases), case_name<LongPathCase>);

}  // namespace
