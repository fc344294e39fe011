// What only the Windows build does: UTF-8 whatever the active code page,
// sharing with other programs that hold the file open, and the ways standard
// output can fail or wait there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

using responder::expect_answer;
using responder::Responder;
namespace fs = std::filesystem;
using support::case_name;
using support::Invocation;
using support::Output;

// The program runs in the system's legacy code page, as it carries no
// manifest that would make it UTF-8 (1252 under Wine's default settings),
// yet Windows' OpenSSH and Git for Windows read the answer as UTF-8 whatever
// the code page: "caf\xE9" would be a wrong pass phrase.
struct Utf8Case {
  const char* name;
  std::string content;
  std::string answer;
};

const std::string multilingual = "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n";

const Utf8Case utf8_cases[] = {
    {"within_code_page_1252", "caf\xC3\xA9 \xE2\x82\xAC\r\n", "caf\xC3\xA9 \xE2\x82\xAC\n"},
    {"outside_code_page_1252", multilingual, multilingual},
};

class Utf8Answer : public Responder, public testing::WithParamInterface<Utf8Case> {};

TEST_P(Utf8Answer, IsTheFilesOwnWhateverTheCodePage) {
  if (::GetACP() == CP_UTF8) {
    GTEST_SKIP() << "the code page here is UTF-8, which can't tell an answer in it from the file's own";
  }
  write_secret(GetParam().content);
  expect_answer(ask(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Secrets, Utf8Answer, testing::ValuesIn(utf8_cases), case_name<Utf8Case>);

TEST_F(Responder, FileHeldOpenByAnEditorIsStillRead) {
  write_secret("pass\n");
  // An editor keeps its file open for writing, and lets others in.
  HANDLE editor = ::CreateFileW(secret.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);
  const support::Outcome outcome = ask();
  ::CloseHandle(editor);
  expect_answer(outcome, "pass\n");
}

// A copy renamed shorter than the secret's name, deep enough that the
// secret's path, though not its own, reaches MAX_PATH (260 characters):
// Windows opens such a path only in its long form, whatever the system's
// long-path setting.  (A longer path to the program itself is one that Wine
// starts only from outside, as tests/paths_under_wine does.)
TEST_F(Responder, SecretPathPastMaxPathIsRead) {
  const fs::path short_name = L"a.exe";
  fs::path directory = root.path();
  const std::size_t program_length = MAX_PATH - 1;
  while (directory.native().size() + 1 + short_name.native().size() < program_length) {
    // Characters still missing; the separator before each name takes one.
    const std::size_t missing = program_length - directory.native().size() - 1 - short_name.native().size();
    directory /= std::wstring(missing > 101 ? 50 : missing - 1, L'd');
  }
  const fs::path copy = directory / short_name;
  fs::create_directories(directory);
  fs::copy_file(support::built_program(), copy);
  support::write_file(directory / responder::secret_name, "found");
  ASSERT_EQ(copy.native().size(), program_length);
  ASSERT_GE((directory / responder::secret_name).native().size(), std::size_t{MAX_PATH});
  expect_answer(ask(invocation(copy)), "found");
}

// The system's own words for each fault, as Windows and as Wine put them.
struct OutputCase {
  const char* name;
  Output output;
  std::vector<std::string> reasons;  // any one of them
  std::string secret = "top secret";
};

const std::vector<std::string> invalid_handle = {"The handle is invalid.", "Invalid handle."};

const OutputCase output_cases[] = {
    {"closed", Output::closed, invalid_handle},
    // Nothing to write must still show that nothing can be written.
    {"empty_closed", Output::closed, invalid_handle, ""},
    {"empty_read_only", Output::read_only, {"Access is denied.", "Access denied."}, ""},
    // The reader may have gone before the first write, or during it.
    {"reader_gone",
     Output::broken_pipe,
     {"The pipe is being closed.", "The pipe has been ended.", "Pipe closed.", "Broken pipe."}},
};

class BrokenOutput : public Responder, public testing::WithParamInterface<OutputCase> {};

TEST_P(BrokenOutput, IsReportedNotLost) {
  write_secret(GetParam().secret);
  Invocation how = invocation(program);
  how.output = GetParam().output;
  const support::Outcome outcome = ask(how);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  const auto is_diagnostic = [&](const std::string& reason) {
    return outcome.err == "secret-askpass: standard output: " + reason + "\r\n";
  };
  EXPECT_TRUE(std::any_of(GetParam().reasons.begin(), GetParam().reasons.end(), is_diagnostic)) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenOutput, testing::ValuesIn(output_cases), case_name<OutputCase>);

// Faults that the program's injected build (tests/fault_injection_windows.cpp)
// shows where the system can't be made to.
struct InjectedCase {
  const char* name;
  const char* fault;
  int status;
  std::string err;
};

const InjectedCase injected_cases[] = {
    // Never from the working directory, which holds a secret too.
    {"own_path_without_directory", "own_path_without_directory", 2,
     "secret-askpass: own path: no directory in the program's path\r\n"},
    // As a missing file: a link whose target's directory has gone.
    {"secret_path_not_found", "secret_path_not_found", 1, ""},
};

class InjectedFault : public Responder, public testing::WithParamInterface<InjectedCase> {};

TEST_P(InjectedFault, IsReportedNotLost) {
  fs::copy_file(SECRET_ASKPASS_INJECTED_PROGRAM, program, fs::copy_options::overwrite_existing);
  write_secret("top secret");
  support::write_file(work_dir / responder::secret_name, "top secret");
  Invocation how = invocation(program);
  how.env = std::vector<std::string>{std::string("SECRET_ASKPASS_FAULT=") + GetParam().fault};
  const support::Outcome outcome = ask(how);
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Faults, InjectedFault, testing::ValuesIn(injected_cases), case_name<InjectedCase>);

// A parent may hand over a pipe in no-wait mode, which takes nothing while
// it is full: the program waits for the reader, who reads slowly here.
TEST_F(Responder, NoWaitPipeGetsEveryByte) {
  const std::string line = "p\xC3\xA4ss \xE2\x82\xAC no wait\n";
  std::string content;
  for (int i = 0; i < 20000; ++i) {
    content += line;
  }
  write_secret(content);
  Invocation how = invocation(program);
  how.output = Output::nonblocking;
  how.read_pause = std::chrono::milliseconds(1);
  expect_answer(ask(how), content);
}

}  // namespace
