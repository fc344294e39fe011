// What only the Windows build does: the active code page, sharing with other
// programs that hold the file open, and the ways standard output can fail
// there.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "code_page.hpp"
#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

using responder::expect_answer;
using responder::expect_failure;
using responder::Responder;
using support::case_name;
using support::Invocation;
using support::Output;

TEST_F(Responder, ManifestMakesTheAnswerTheFilesOwnUtf8) {
  write_secret("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n");
  expect_answer(ask(), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n");
}

// The same program with a manifest that leaves the code page alone runs in
// the system's legacy code page, 1252 under Wine's default settings.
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

TEST_F(LegacyCodePage, ConvertsWhatTheCodePageHolds) {
  write_secret("caf\xC3\xA9 \xE2\x82\xAC\n");
  expect_answer(ask(), "caf\xE9 \x80\n");
}

TEST_F(LegacyCodePage, RefusesWhatItCannotRepresent) {
  write_secret("caf\xC3\xA9 \xE6\x97\xA5\n");
  expect_failure(ask(), "standard output", "code page 1252 can't represent a character of the text");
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

struct OutputCase {
  const char* name;
  Output output;
  DWORD error;
  DWORD alternative_error;  // what the same fault may report instead
};

const OutputCase output_cases[] = {
    {"closed", Output::closed, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    {"reader_gone", Output::broken_pipe, ERROR_NO_DATA, ERROR_BROKEN_PIPE},
};

class BrokenOutput : public Responder, public testing::WithParamInterface<OutputCase> {};

TEST_P(BrokenOutput, IsReportedNotLost) {
  write_secret("top secret");
  Invocation how = invocation(program);
  how.output = GetParam().output;
  const support::Outcome outcome = ask(how);
  const std::string reason =
      outcome.err.find(code_page::system_message(GetParam().alternative_error)) != std::string::npos
          ? code_page::system_message(GetParam().alternative_error)
          : code_page::system_message(GetParam().error);
  expect_failure(outcome, "standard output", reason);
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenOutput, testing::ValuesIn(output_cases), case_name<OutputCase>);

}  // namespace
