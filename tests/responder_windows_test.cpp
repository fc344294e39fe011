// What only the Windows build does: UTF-8 whatever the active code page,
// sharing with other programs that hold the file open, and the ways standard
// output can fail there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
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

const std::string multilingual = "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n";

TEST_F(Responder, AnswerIsTheFilesOwnUtf8) {
  write_secret(multilingual);
  expect_answer(ask(), multilingual);
}

// The same program with a manifest that leaves the code page alone runs in
// the system's legacy code page, as on Windows before version 1903: 1252
// under Wine's default settings.
class LegacyCodePage : public Responder {
 protected:
  void SetUp() override {
    Responder::SetUp();
    static constexpr std::string_view plain_manifest =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>)";
    HANDLE update = ::BeginUpdateResourceW(program.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    std::string data(plain_manifest);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-cstyle-cast): the resource macros are casts
    ASSERT_TRUE(::UpdateResourceW(update, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), data.data(),
                                  static_cast<DWORD>(data.size())));
    ASSERT_TRUE(::EndUpdateResourceW(update, FALSE));
    if (::GetACP() != 1252) {
      GTEST_SKIP() << "the legacy code page here is " << ::GetACP() << ", not 1252";
    }
  }
};

// Windows' OpenSSH and Git for Windows read the answer as UTF-8 whatever the
// code page: "caf\xE9" would be a wrong pass phrase.
TEST_F(LegacyCodePage, AnswerIsTheSameUtf8) {
  write_secret("caf\xC3\xA9 \xE2\x82\xAC\r\n");
  expect_answer(ask(), "caf\xC3\xA9 \xE2\x82\xAC\n");
}

TEST_F(LegacyCodePage, CharactersOutsideTheCodePageStillGo) {
  write_secret(multilingual);
  expect_answer(ask(), multilingual);
}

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
// can't start.)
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
};

const OutputCase output_cases[] = {
    {"closed", Output::closed, {"The handle is invalid.", "Invalid handle."}},
    // The reader may have gone before the first write, or during it.
    {"reader_gone",
     Output::broken_pipe,
     {"The pipe is being closed.", "The pipe has been ended.", "Pipe closed.", "Broken pipe."}},
};

class BrokenOutput : public Responder, public testing::WithParamInterface<OutputCase> {};

TEST_P(BrokenOutput, IsReportedNotLost) {
  write_secret("top secret");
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

}  // namespace
