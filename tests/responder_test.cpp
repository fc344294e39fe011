// The real program as a client meets it: a copy of the built executable in a
// directory of its own, the secret file beside it or not, started from
// another working directory.  Every run must leave the files as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "named_case.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using support::case_name;
using support::Invocation;
using support::Outcome;
using support::Output;
using support::PrintTo;  // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

const std::string program_name = "secret-askpass";
const std::string secret_name = "ssh_askpass.secret";
const std::vector<std::string> utf8_environment = {"LC_ALL=C.UTF-8"};

void expect_answer(const Outcome& outcome, std::string_view text) {
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, text);
  EXPECT_EQ(outcome.err, "");
}

void expect_absent(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

// The whole diagnostic is compared, so no byte of the secret can hide in it.
void expect_failure(const Outcome& outcome, const std::string& object, const std::string& reason) {
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, program_name + ": " + object + ": " + reason + "\n");
}

class Responder : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work_dir);
    install_into(install_dir);
  }

  // Copies the program into `directory`, made if need be; returns its path.
  static fs::path install_into(const fs::path& directory) {
    fs::create_directories(directory);
    fs::copy_file(support::built_program(), directory / program_name);
    return directory / program_name;
  }

  // How a client starts the program at `program`: no arguments, a UTF-8
  // locale and nothing else in the environment, from the work directory.
  [[nodiscard]] Invocation invocation(const fs::path& program) const {
    Invocation how;
    how.argv = {program.string()};
    how.env = utf8_environment;
    how.working_directory = work_dir;
    return how;
  }

  // Runs it, checking that nothing in the test's tree changed.
  [[nodiscard]] Outcome ask(const Invocation& how) const {
    const std::string before = support::snapshot(root.path());
    Outcome outcome = support::run(how);
    EXPECT_EQ(support::snapshot(root.path()), before) << "the run changed files";
    return outcome;
  }

  [[nodiscard]] Outcome ask() const { return ask(invocation(program)); }

  void write_secret(std::string_view content) const { support::write_file(secret, content); }

  support::TempDir root;
  fs::path install_dir = root.path() / "install";
  fs::path work_dir = root.path() / "work";
  fs::path program = install_dir / program_name;
  fs::path secret = install_dir / secret_name;
};

struct ContentCase {
  std::string name;
  std::string content;
  std::string answer;
};

std::vector<ContentCase> content_cases() {
  // Larger than a pipe's buffer and than any first guess at a capacity.
  std::string many_lines_crlf;
  std::string many_lines_lf;
  for (int i = 0; i < 50000; ++i) {
    many_lines_crlf += "a line of p\xC3\xA4ss \xE2\x82\xAC\r\n";
    many_lines_lf += "a line of p\xC3\xA4ss \xE2\x82\xAC\n";
  }
  return {
      {"empty", "", ""},
      {"no_line_end_added", "abc", "abc"},
      {"final_line_end_kept", "abc\n", "abc\n"},
      {"every_line_kept", "one\ntwo\n\nfour", "one\ntwo\n\nfour"},
      {"crlf", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"lone_cr", "one\rtwo\r", "one\ntwo\n"},
      {"mixed_line_ends", "1\r\n2\r3\n\r\n", "1\n2\n3\n\n"},
      {"spaces_kept", "  pass phrase \t\n\n", "  pass phrase \t\n\n"},
      {"bom_kept", "\xEF\xBB\xBFpass", "\xEF\xBB\xBFpass"},
      {"multilingual", "p\xC3\xA4ss \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       "p\xC3\xA4ss \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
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

TEST_F(Responder, NoSecretFileGivesStatusOneAndSilence) { expect_absent(ask()); }

TEST_F(Responder, SecretInTheWorkingDirectoryOnlyCountsAsAbsent) {
  support::write_file(work_dir / secret_name, "wrong place");
  expect_absent(ask());
}

TEST_F(Responder, LinkWithMissingTargetCountsAsAbsent) {
  fs::create_symlink(root.path() / "nowhere", secret);
  expect_absent(ask());
}

TEST_F(Responder, LinkToAFileIsFollowed) {
  support::write_file(root.path() / "elsewhere", "linked");
  fs::create_symlink(root.path() / "elsewhere", secret);
  expect_answer(ask(), "linked");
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
  how.argv.insert(how.argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  expect_answer(ask(how), "pass\n");
}

INSTANTIATE_TEST_SUITE_P(Lists, Arguments, testing::ValuesIn(arguments_cases), case_name<ArgumentsCase>);

struct InvalidCase {
  const char* name;
  std::string_view content;
  std::size_t offset;
};

const InvalidCase invalid_cases[] = {
    {"ff_first", "\xFFpass", 0},
    {"cut_off_at_end", "p\xC3\xA4ss\xC3", 5},
    {"overlong_slash", "pass\r\n\xC0\xAF", 6},
    {"surrogate", "pass phrase \xED\xA0\x80", 12},
    {"latin1_not_utf8", "p\xE4ss", 1},
};

class InvalidUtf8 : public Responder, public testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidUtf8, FailsWithNothingWritten) {
  write_secret(GetParam().content);
  expect_failure(ask(), secret.string(), "not valid UTF-8 at byte offset " + std::to_string(GetParam().offset));
}

INSTANTIATE_TEST_SUITE_P(Files, InvalidUtf8, testing::ValuesIn(invalid_cases), case_name<InvalidCase>);

TEST_F(Responder, DirectoryInPlaceOfTheFileIsAFailureNotAbsent) {
  fs::create_directory(secret);
  expect_failure(ask(), secret.string(), "Is a directory");
}

TEST_F(Responder, LinkLoopIsAFailureNotAbsent) {
  fs::create_symlink(secret, secret);
  expect_failure(ask(), secret.string(), "Too many levels of symbolic links");
}

TEST_F(Responder, UnreadableSecretIsAFailure) {
  write_secret("top secret");
  fs::permissions(secret, fs::perms::none);
  Invocation how = invocation(program);
  if (::geteuid() == 0) {
    // Root reads any file: only a real user's run proves the refusal.
    how.argv.insert(how.argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  }
  expect_failure(ask(how), secret.string(), "Permission denied");
}

struct OutputCase {
  const char* name;
  Output output;
  const char* reason;
};

const OutputCase output_cases[] = {
    {"closed", Output::closed, "Bad file descriptor"},
    {"full_device", Output::full_device, "No space left on device"},
    {"reader_gone", Output::broken_pipe, "Broken pipe"},
};

class BrokenOutput : public Responder, public testing::WithParamInterface<OutputCase> {};

TEST_P(BrokenOutput, IsReportedNotLost) {
  write_secret("top secret");
  Invocation how = invocation(program);
  how.output = GetParam().output;
  expect_failure(ask(how), "standard output", GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenOutput, testing::ValuesIn(output_cases), case_name<OutputCase>);

struct DirectoryCase {
  const char* name;
  std::string directory;
};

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
  const fs::path directory = root.path() / GetParam().directory;
  const fs::path copy = install_into(directory);
  support::write_file(directory / secret_name, "found");
  expect_answer(ask(invocation(copy)), "found");
}

INSTANTIATE_TEST_SUITE_P(Names, InstallDirectory, testing::ValuesIn(directory_cases), case_name<DirectoryCase>);

// A second way to the program, in another directory that has a secret of
// its own.
struct PlacementCase {
  const char* name;
  void (*place)(const fs::path& program, const fs::path& second);
  bool reads_beside_original;
};

const PlacementCase placement_cases[] = {
    {"copy", [](const fs::path& program, const fs::path& second) { fs::copy_file(program, second); }, false},
    // The system reports the link's target as the running program.
    {"symbolic_link", [](const fs::path& program, const fs::path& second) { fs::create_symlink(program, second); },
     true},
    {"hard_link", [](const fs::path& program, const fs::path& second) { fs::create_hard_link(program, second); },
     false},
};

class SecondPlace : public Responder, public testing::WithParamInterface<PlacementCase> {};

TEST_P(SecondPlace, ReadsTheSecretOfTheRightDirectory) {
  write_secret("beside the original");
  const fs::path second_dir = root.path() / "second";
  fs::create_directory(second_dir);
  support::write_file(second_dir / secret_name, "beside the second");
  GetParam().place(program, second_dir / program_name);
  expect_answer(ask(invocation(second_dir / program_name)),
                GetParam().reads_beside_original ? "beside the original" : "beside the second");
  expect_answer(ask(), "beside the original");
}

INSTANTIATE_TEST_SUITE_P(Ways, SecondPlace, testing::ValuesIn(placement_cases), case_name<PlacementCase>);

TEST_F(Responder, OwnPathUnavailableIsAFailure) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "hiding /proc takes a mount namespace, which takes root";
  }
  write_secret("top secret");
  Invocation how = invocation(program);
  const std::string hide_proc_then_run = R"(umount -l /proc && exec "$0")";
  how.argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c", hide_proc_then_run, program.string()};
  const Outcome outcome = ask(how);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  // The sanitizers of the test build miss /proc too, and may warn first.
  const std::string diagnostic = program_name + ": /proc/self/exe: No such file or directory\n";
  EXPECT_TRUE(("\n" + outcome.err).ends_with("\n" + diagnostic)) << outcome.err;
}

TEST_F(Responder, EmptyEnvironmentPassesNonAsciiUnchanged) {
  write_secret("p\xC3\xA4ss \xE2\x82\xAC\r\n");
  Invocation how = invocation(program);
  how.env = std::vector<std::string>{};
  expect_answer(ask(how), "p\xC3\xA4ss \xE2\x82\xAC\n");
}

TEST_F(Responder, ReadsAFifoToItsEnd) {
  ASSERT_EQ(::mkfifo(secret.c_str(), 0600), 0);
  std::string content;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "fed line " + std::to_string(i);
    content += line + "\r\n";
    expected += line + "\n";
  }
  std::atomic<bool> fed = false;
  std::thread writer([&] {
    // Blocks until the program opens the FIFO for reading.
    const int fd = ::open(secret.c_str(), O_WRONLY | O_CLOEXEC);
    std::string_view rest = content;
    while (!rest.empty()) {
      const ssize_t put = ::write(fd, rest.data(), rest.size());
      if (put <= 0) {
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fd);
    fed = true;
  });
  const Outcome outcome = ask();
  if (!fed) {
    // The program never read: release the writer so the test can end.
    ::close(::open(secret.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  }
  writer.join();
  expect_answer(outcome, expected);
}

// Runs the program in a locale whose codeset is not UTF-8.
class OtherCodeset : public Responder {
 protected:
  // Builds the locale `language`.`charmap` for this test alone and returns
  // how to run the program in it.
  [[nodiscard]] Invocation in_locale(const std::string& language, const std::string& charmap) const {
    const fs::path locales = root.path() / "locales";
    const std::string name = language + "." + charmap;
    fs::create_directories(locales);
    Invocation localedef;
    localedef.argv = {"localedef", "-i", language, "-f", charmap, (locales / name).string()};
    const Outcome made = support::run(localedef);
    EXPECT_EQ(made.status, 0) << made.err;
    Invocation how = invocation(program);
    how.env = {"LOCPATH=" + locales.string(), "LC_ALL=" + name};
    return how;
  }
};

TEST_F(OtherCodeset, ConvertsWhatTheCodesetHolds) {
  write_secret("caf\xC3\xA9\r\n");
  expect_answer(ask(in_locale("en_US", "ISO-8859-1")), "caf\xE9\n");
}

TEST_F(OtherCodeset, RefusesWhatItCannotRepresent) {
  write_secret("caf\xC3\xA9 \xE2\x82\xAC");
  expect_failure(ask(in_locale("en_US", "ISO-8859-1")), "standard output",
                 "ISO-8859-1 can't represent a character of the text");
}

TEST_F(OtherCodeset, ConvertsTextThatGrowsInTheCodeset) {
  // U+00A2 takes two bytes in UTF-8 and four in GB18030.
  std::string secret_text;
  std::string answer;
  for (int i = 0; i < 1000; ++i) {
    secret_text += "\xC2\xA2";
    answer += "\x81\x30\x84\x34";
  }
  write_secret(secret_text + "\xE6\x97\xA5\n");
  expect_answer(ask(in_locale("zh_CN", "GB18030")), answer + "\xC8\xD5\n");
}

}  // namespace
