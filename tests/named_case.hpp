// Table-driven tests name each case by its `name` member.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace support {

/// The test-name suffix of a table case (INSTANTIATE_TEST_SUITE_P's last
/// argument).
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name);
}

/// How GoogleTest prints a table case.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace support

// Each test file keeps its case types in its unnamed namespace; declared
// there, PrintTo is found by argument-dependent lookup.  The unnamed
// namespace of each file that includes this is the very one meant.
namespace {              // NOLINT(cert-dcl59-cpp)
using support::PrintTo;  // NOLINT(misc-unused-using-decls)
}  // namespace
