// What only the POSIX build does: links, FIFOs, permissions, /proc, locales
// and the ways standard output can fail there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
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
using support::Outcome;
using support::Output;
using support::PrintTo;  // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

TEST_F(Responder, LinkWithMissingTargetCountsAsAbsent) {
  fs::create_symlink(root.path() / "nowhere", secret);
  expect_absent(ask());
}

TEST_F(Responder, LinkToAFileIsFollowed) {
  support::write_file(root.path() / "elsewhere", "linked");
  fs::create_symlink(root.path() / "elsewhere", secret);
  expect_answer(ask(), "linked");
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

TEST_F(Responder, SymbolicLinkToTheProgramReadsBesideItsTarget) {
  // The system reports the link's target as the running program.
  write_secret("beside the original");
  const fs::path second_dir = root.path() / "second";
  fs::create_directory(second_dir);
  support::write_file(second_dir / secret_name, "beside the link");
  fs::create_symlink(program, second_dir / program_name);
  expect_answer(ask(invocation(second_dir / program_name)), "beside the original");
}

struct OutputCase {
  const char* name;
  Output output;
  const char* reason;
  std::size_t secret_size;
};

// Large answers go into a pipe another way than small ones.
constexpr std::size_t large_secret_size = std::size_t{3} << 20;

const OutputCase output_cases[] = {
    {"closed", Output::closed, "Bad file descriptor", 10},
    {"full_device", Output::full_device, "No space left on device", 10},
    {"reader_gone", Output::broken_pipe, "Broken pipe", 10},
    {"large_closed", Output::closed, "Bad file descriptor", large_secret_size},
    {"large_full_device", Output::full_device, "No space left on device", large_secret_size},
    {"large_reader_gone", Output::broken_pipe, "Broken pipe", large_secret_size},
};

class BrokenOutput : public Responder, public testing::WithParamInterface<OutputCase> {};

TEST_P(BrokenOutput, IsReportedNotLost) {
  write_secret(std::string(GetParam().secret_size, 's'));
  Invocation how = invocation(program);
  how.output = GetParam().output;
  expect_failure(ask(how), "standard output", GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenOutput, testing::ValuesIn(output_cases), case_name<OutputCase>);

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
  const std::string diagnostic = "secret-askpass: /proc/self/exe: No such file or directory\n";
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

// Whatever goes wrong, the diagnostic holds no run of four bytes of the
// secret's content.
struct FailureCase {
  const char* name;
  std::string_view fault;  // appended to the secret
  Output output;
  bool latin1_locale;  // run where the secret's characters can't be written
  bool unreadable;
};

const FailureCase failure_cases[] = {
    {"invalid_utf8", "\xFF tail", Output::captured, false, false},
    {"unrepresentable", "", Output::captured, true, false},
    {"stdout_closed", "", Output::closed, false, false},
    {"device_full", "", Output::full_device, false, false},
    {"reader_gone", "", Output::broken_pipe, false, false},
    {"unreadable", "", Output::captured, false, true},
};

class SecretStaysOut : public OtherCodeset, public testing::WithParamInterface<FailureCase> {};

TEST_P(SecretStaysOut, OfEveryDiagnostic) {
  const std::string content =
      std::string("Zq7v-Kp2W-x9Yt \xE2\x82\xAC\xE6\x97\xA5 Mb4N-Rc8J\r\n") + std::string(GetParam().fault);
  write_secret(content);
  Invocation how = GetParam().latin1_locale ? in_locale("en_US", "ISO-8859-1") : invocation(program);
  how.output = GetParam().output;
  if (GetParam().unreadable) {
    fs::permissions(secret, fs::perms::none);
    if (::geteuid() == 0) {
      how.argv.insert(how.argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    }
  }
  const Outcome outcome = ask(how);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err, "");
  for (std::size_t at = 0; at + 4 <= content.size(); ++at) {
    EXPECT_EQ(outcome.err.find(content.substr(at, 4)), std::string::npos)
        << "bytes " << at << " to " << at + 3 << " of the secret are in: " << outcome.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, SecretStaysOut, testing::ValuesIn(failure_cases), case_name<FailureCase>);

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
