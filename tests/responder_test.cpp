// The behaviour every platform's build shares, checked on the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using responder::expect_absent;
using responder::expect_answer;
using responder::expect_failure;
using responder::program_name;
using responder::Responder;
using responder::secret_name;
using support::case_name;
using support::Invocation;

// The strings are owned, not borrowed, since some contents are built at run time and one holds a
// NUL byte.
struct ContentCase {
  // GoogleTest takes this as the suffix of the test's name, so it must be unique in the table and
  // hold only letters, digits and underscores.
  std::string name;
  std::string content;
  // Written with LF line ends on every platform; expect_answer turns them into the platform's own.
  std::string answer;
};

std::vector<ContentCase> content_cases() {
  // Larger than a pipe's buffer and than any first guess at a capacity.
  std::string many_lines_crlf;
  std::string many_lines_lf;
  // Each CRLF line is 21 bytes, so the content is 1,470,000 bytes and the answer, one byte shorter
  // per line, 1,400,000. As 21 is odd, the boundaries of blocks of 4096 bytes fall at every
  // position of the line in turn: inside a character, and between CR and LF.
  for (int i = 0; i < 70000; ++i) {
    many_lines_crlf += "a line of p\xC3\xA4ss \xE2\x82\xAC\r\n";
    many_lines_lf += "a line of p\xC3\xA4ss \xE2\x82\xAC\n";
  }
  // CRLF, a lone CR and a lone LF each become one LF, so "1\r\n2\r3\n\r\n" gives four line ends.
  // The NUL case passes its length, 3, because a string made from the bare literal would end after
  // "a".
  return {
      {"empty", "", ""},
      {"no_line_end_added", "abc", "abc"},
      {"final_line_end_kept", "abc\n", "abc\n"},
      {"every_line_kept", "one\ntwo\n\nfour", "one\ntwo\n\nfour"},
      {"mixed_line_ends", "1\r\n2\r3\n\r\n", "1\n2\n3\n\n"},
      {"spaces_kept", "  pass phrase \t\n\n", "  pass phrase \t\n\n"},
      {"bom_kept", "\xEF\xBB\xBFpass", "\xEF\xBB\xBFpass"},
      {"multilingual", "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"nul_byte_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"larger_than_a_pipe_crlf", many_lines_crlf, many_lines_lf},
  };
}

class Content : public Responder, public testing::WithParamInterface<ContentCase> {};

TEST_P(Content, AnswersWithTheTextAndLfLineEnds) {
  write_secret(GetParam().content);
  expect_answer(ask(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Secrets, Content, testing::ValuesIn(content_cases()), case_name<ContentCase>);

// Status 1 is what sets this apart from an empty secret, which is just as silent but ends with
// status 0.
TEST_F(Responder, NoSecretFileGivesStatusOneAndSilence) { expect_absent(ask()); }

// The program is started from work_dir, so opening the bare file name would find this decoy and
// end with status 0.
TEST_F(Responder, SecretInTheWorkingDirectoryOnlyCountsAsAbsent) {
  support::write_file(work_dir / secret_name, "wrong place");
  expect_absent(ask());
}

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
};

const ArgumentsCase arguments_cases[] = {
    {"none", {}},
    {"ssh_prompt", {"Enter passphrase for /root/.ssh/id_ed25519: "}},
    {"several", {"--help", "-", "", "ssh_askpass.secret", "--version"}},
};

class Arguments : public Responder, public testing::WithParamInterface<ArgumentsCase> {};

TEST_P(Arguments, AreIgnored) {
  write_secret("pass\n");
  Invocation how = invocation(program);
  // Appended, so that whatever invocation() put in argv to start the program stays in front.
  how.argv.insert(how.argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  expect_answer(ask(how), "pass\n");
}

INSTANTIATE_TEST_SUITE_P(Lists, Arguments, testing::ValuesIn(arguments_cases), case_name<ArgumentsCase>);

struct InvalidCase {
  const char* name;
  // A view of a literal, which outlives the tests. Contents with NUL bytes give their length, 14
  // or 10 here, or the view would end at the first NUL.
  std::string_view content;
  // Counted from 0 in the file's own bytes, before line ends are converted: in
  // "after_a_pass_phrase" the text takes 31 bytes and its CRLF 2, so the bad byte is at 33, not
  // 32.
  std::size_t offset;
  const char* hint = "";
};

// Starts with a space because it is joined directly to the offset's digits.
constexpr const char* utf16_hint = " (the file is UTF-16: save it as UTF-8)";

// The unit tables hold every rule; here, one file as an editor may save it.
const InvalidCase invalid_cases[] = {
    {"latin1_not_utf8", "p\xE4ss", 1},
    // Invalid at its first byte, yet no UTF-16: only a byte-order mark tells.
    {"latin1_invalid_at_first_byte", "\xE9t\xE9", 0},
    // As Windows PowerShell 5.1's `>` and Out-File write it.
    {"utf16_little_endian", std::string_view("\xFF\xFEp\0a\0s\0s\0\r\0\n\0", 14), 0, utf16_hint},
    {"utf16_big_endian", std::string_view("\xFE\xFF\0p\0a\0s\0s", 10), 0, utf16_hint},
    // An empty UTF-16 file is its byte-order mark alone.
    {"utf16_mark_alone_little_endian", "\xFF\xFE", 0, utf16_hint},
    {"utf16_mark_alone_big_endian", "\xFE\xFF", 0, utf16_hint},
    {"after_a_pass_phrase", "Zq7v-Kp2W-x9Yt \xE2\x82\xAC\xE6\x97\xA5 Mb4N-Rc8J\r\n\xFF tail", 33},
};

class InvalidUtf8 : public Responder, public testing::WithParamInterface<InvalidCase> {};

// expect_failure also wants standard output empty, so the valid text before a late bad byte must
// not have been written either.
TEST_P(InvalidUtf8, FailsWithNothingWritten) {
  write_secret(GetParam().content);
  expect_failure(ask(), support::display(secret),
                 "not valid UTF-8 at byte offset " + std::to_string(GetParam().offset) + GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(Files, InvalidUtf8, testing::ValuesIn(invalid_cases), case_name<InvalidCase>);

// A symbolic link named as the secret: followed, so absent only when its
// target is.
struct LinkCase {
  const char* name;
  const char* target;  // below the test's root, which holds the file "elsewhere"
  // False means absent, status 1, and not a failure, status 2.
  bool answers;
};

const LinkCase link_cases[] = {
    {"to_a_file", "elsewhere", true},
    {"with_missing_target", "missing", false},
    // A file where a directory should be is no less missing.
    {"through_a_regular_file", "elsewhere/x", false},
};

class SecretLink : public Responder, public testing::WithParamInterface<LinkCase> {};

TEST_P(SecretLink, IsFollowed) {
  // Written for every case: "elsewhere/x" needs a regular file in the place of its directory.
  support::write_file(root.path() / "elsewhere", "linked");
  // The target is an absolute path, so it doesn't depend on the directory that holds the link.
  if (!support::make_symbolic_link((root.path() / GetParam().target).make_preferred(), secret)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  if (GetParam().answers) {
    expect_answer(ask(), "linked");
  } else {
    expect_absent(ask());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, SecretLink, testing::ValuesIn(link_cases), case_name<LinkCase>);

// The name exists, so status 1 would wrongly tell the client that there is no secret.
TEST_F(Responder, DirectoryInPlaceOfTheFileIsAFailureNotAbsent) {
  fs::create_directory(secret);
  expect_failure(ask(), support::display(secret), "Is a directory");
}

struct DirectoryCase {
  const char* name;
  std::string directory;
};

// The non-ASCII literal is split before "d", which is a hexadecimal digit and would otherwise be
// read as part of the escape \xB8. The long path adds 302 characters in three parts, as common
// file systems allow a single name only about 255.
const DirectoryCase directory_cases[] = {
    {"spaces", "dir with spaces"},
    {"non_ascii",
     "\xC3\xBCnic\xC3\xB8"
     "d\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    // Longer than the first guess at the length of the program's own path.
    {"long_path", std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c')},
};

class InstallDirectory : public Responder, public testing::WithParamInterface<DirectoryCase> {};

TEST_P(InstallDirectory, ReadsTheSecretBesideTheProgram) {
  const fs::path directory = root.path() / support::path_from_utf8(GetParam().directory);
  const fs::path copy = support::copy_program_into(directory);
  support::write_file(directory / secret_name, "found");
  // Asked before the run, so that a limit of the system skips the test and doesn't count as a
  // wrong answer.
  if (!support::can_start(copy)) {
    GTEST_SKIP() << "this system can't start a program at a path of " << copy.native().size()
                 << " characters from inside (under Wine, tests/paths_under_wine does from outside)";
  }
  expect_answer(ask(invocation(copy)), "found");
}

INSTANTIATE_TEST_SUITE_P(Names, InstallDirectory, testing::ValuesIn(directory_cases), case_name<DirectoryCase>);

// A second way to the program, in another directory that has a secret of
// its own.
struct PlacementCase {
  const char* name;
  // Must create `second` itself; its directory already exists and holds the other secret.
  void (*place)(const fs::path& program, const fs::path& second);
};

// A hard link is the same file under two names, so only the path used to start it can tell which
// directory is meant.
const PlacementCase placement_cases[] = {
    {"copy", [](const fs::path& program, const fs::path& second) { fs::copy_file(program, second); }},
    {"hard_link", [](const fs::path& program, const fs::path& second) { fs::create_hard_link(program, second); }},
};

class SecondPlace : public Responder, public testing::WithParamInterface<PlacementCase> {};

TEST_P(SecondPlace, ReadsTheSecretOfTheRightDirectory) {
  write_secret("beside the original");
  const fs::path second_dir = root.path() / "second";
  fs::create_directory(second_dir);
  support::write_file(second_dir / secret_name, "beside the second");
  GetParam().place(program, second_dir / program_name);
  expect_answer(ask(invocation(second_dir / program_name)), "beside the second");
  // The first place is asked again once the second exists: the two texts differ, so an answer from
  // the wrong directory shows.
  expect_answer(ask(), "beside the original");
}

INSTANTIATE_TEST_SUITE_P(Ways, SecondPlace, testing::ValuesIn(placement_cases), case_name<PlacementCase>);

}  // namespace
