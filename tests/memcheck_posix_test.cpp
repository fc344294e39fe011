// The program under valgrind's memcheck, for each way a run can end: no
// invalid access, no use of uninitialised memory, no leak that matters.
// Built only where the program is built without sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using responder::Responder;
using support::case_name;
using support::Output;

constexpr int valgrind_found_errors = 99;

struct MemcheckCase {
  const char* name;
  const char* secret;  // none: no secret file
  Output output;
  int status;
};

const MemcheckCase memcheck_cases[] = {
    {"answered", "p\xC3\xA4ss phrase\r\n", Output::captured, 0},
    {"absent", nullptr, Output::captured, 1},
    {"invalid_utf8", "pass\xFF", Output::captured, 2},
    {"reader_gone", "pass phrase\n", Output::broken_pipe, 2},
};

class Memcheck : public Responder, public testing::WithParamInterface<MemcheckCase> {};

TEST_P(Memcheck, FindsNoError) {
  if (GetParam().secret != nullptr) {
    write_secret(GetParam().secret);
  }
  const support::TempDir logs;
  const fs::path log = logs.path() / "memcheck.log";
  support::Invocation how = invocation(program);
  how.argv.insert(how.argv.begin(),
                  {"valgrind", "--error-exitcode=" + std::to_string(valgrind_found_errors), "--leak-check=full",
                   "--show-leak-kinds=definite,indirect,possible", "--errors-for-leak-kinds=definite,indirect,possible",
                   "--log-file=" + log.string()});
  how.output = GetParam().output;
  const support::Outcome outcome = ask(how);
  const std::string report = support::read_file(log);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.err << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Memcheck, testing::ValuesIn(memcheck_cases), case_name<MemcheckCase>);

}  // namespace
