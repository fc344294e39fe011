// What only the POSIX build does: links, FIFOs, permissions, /proc, locales
// and the ways standard output can fail there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using responder::expect_answer;
using responder::expect_failure;
using responder::program_name;
using responder::Responder;
using responder::secret_name;
using support::case_name;
using support::Invocation;
using support::Outcome;
using support::Output;

// Each reason is the C library's own words, std::strerror's: the suite is
// built against the C library of the program it tests (glibc or musl), whose
// words differ.

TEST_F(Responder, LinkLoopIsAFailureNotAbsent) {
  fs::create_symlink(secret, secret);
  expect_failure(ask(), secret.string(), std::strerror(ELOOP));
}

TEST_F(Responder, UnreadableSecretIsAFailure) {
  write_secret(responder::distinctive_secret);
  Invocation how = invocation(program);
  if (::geteuid() == 0) {
    // Root reads any file: only a real user's run proves the refusal.  That
    // user must be able to start the program while the secret is readable,
    // emulator and all: a checkout in a private home keeps the emulator's
    // C library from it.
    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    how.argv.insert(how.argv.begin(), as_nobody.begin(), as_nobody.end());
    if (const auto missing = support::missing_capability(how.argv)) {
      GTEST_SKIP() << *missing;
    }
  }
  fs::permissions(secret, fs::perms::none);
  expect_failure(ask(how), secret.string(), std::strerror(EACCES));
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

// Larger than a pipe holds, so that a reader must take part of the answer
// before the rest can go.
constexpr std::size_t large_secret_size = std::size_t{5} << 20;

const OutputCase output_cases[] = {
    // Nothing to write must still show that nothing can be written.
    {"empty_closed", Output::closed, std::strerror(EBADF), 0},
    {"empty_read_only", Output::read_only, std::strerror(EBADF), 0},
    {"closed", Output::closed, std::strerror(EBADF), 10},
    {"full_device", Output::full_device, std::strerror(ENOSPC), 10},
    {"reader_gone", Output::broken_pipe, std::strerror(EPIPE), 10},
};

class BrokenOutput : public Responder, public testing::WithParamInterface<OutputCase> {};

TEST_P(BrokenOutput, IsReportedNotLost) {
  std::string content;
  if (GetParam().secret_size > 0) {
    content = responder::distinctive_secret;
    content.resize(std::max(content.size(), GetParam().secret_size), 's');
  }
  write_secret(content);
  Invocation how = invocation(program);
  how.output = GetParam().output;
  expect_failure(ask(how), "standard output", GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Streams, BrokenOutput, testing::ValuesIn(output_cases), case_name<OutputCase>);

// A reader that leaves after its first bytes: the write it was taking ends
// short, and only the write after that fails.
TEST_F(Responder, ReaderGoneMidwayIsReported) {
  write_secret(std::string(large_secret_size, 's'));
  Invocation how = invocation(program);
  // bash warns when the locale asked for is missing, as in the release's
  // build root; the answer is ASCII, which needs none.
  how.argv.insert(how.argv.begin(),
                  {"env", "-u", "LC_ALL", "bash", "-c", R"(set -o pipefail && "$@" | head -c 1 >/dev/null)", "bash"});
  expect_failure(ask(how), "standard output", std::strerror(EPIPE));
}

// Makes `how` run the program with tests/fault_injection_posix.cpp's
// `fault`; else says why it can't.
std::optional<std::string> inject(Invocation& how, const char* fault) {
#if SECRET_ASKPASS_STATIC_PROGRAM
  static_cast<void>(how);
  static_cast<void>(fault);
  return "a static program loads no library, so none preloaded can reach it";
#else
  if (support::emulated()) {
    return "an emulated program doesn't load this machine's libraries";
  }
  if (!how.env) {
    how.env.emplace();
  }
  how.env->insert(how.env->end(), {std::string("LD_PRELOAD=") + SECRET_ASKPASS_FAULT_INJECTION,
                                   std::string("SECRET_ASKPASS_FAULT=") + fault,
                                   // The sanitizers' library would rather come first.
                                   "ASAN_OPTIONS=verify_asan_link_order=0"});
  return std::nullopt;
#endif
}

struct InjectedCase {
  const char* name;
  const char* fault;
  const char* object;  // none: the program answers as if nothing happened
  const char* reason;
  std::size_t secret_size = 0;  // 0: the distinctive secret alone
};

const InjectedCase injected_cases[] = {
    // As OpenBSD's cat checks fclose(stdout).
    {"error_on_closing_standard_output", "close_standard_output", "standard output", std::strerror(EIO)},
    // Never from the working directory, which holds a secret too.
    {"own_path_without_directory", "own_path_without_directory", "/proc/self/exe",
     "no directory in the program's path"},
    // A signal that arrives while the program waits for its file.
    {"read_interrupted", "read_interrupted", nullptr, nullptr},
    // Memory runs out at the buffer for the file and stays out, so that
    // even the words for it must need none.
    {"memory_runs_out", "out_of_memory", "ssh_askpass.secret", std::strerror(ENOMEM), large_secret_size},
};

class InjectedFault : public Responder, public testing::WithParamInterface<InjectedCase> {};

TEST_P(InjectedFault, IsReportedNotLost) {
  std::string content = responder::distinctive_secret;
  content.resize(std::max(content.size(), GetParam().secret_size), 's');
  write_secret(content);
  support::write_file(work_dir / secret_name, responder::distinctive_secret);
  Invocation how = invocation(program);
  if (const auto cannot = inject(how, GetParam().fault)) {
    GTEST_SKIP() << *cannot;
  }
#if SECRET_ASKPASS_STATIC_CXX_LIBRARY
  if (std::string_view(GetParam().fault) == "out_of_memory") {
    GTEST_SKIP() << "the program holds its own operator new, which no preloaded library replaces";
  }
#endif
  const Outcome outcome = ask(how);
  if (GetParam().object == nullptr) {
    expect_answer(outcome, std::string(content).replace(content.find("\r\n"), 2, "\n"));
    return;
  }
  // What was written before a failed close stays written, as for any
  // failure while writing, so the status and the diagnostic tell.
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "secret-askpass: " + std::string(GetParam().object) + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, InjectedFault, testing::ValuesIn(injected_cases), case_name<InjectedCase>);

// A failure whose diagnostic can't be written still ends with the failure
// status, not by a signal.
struct ErrorOutputCase {
  const char* name;
  void (*arrange)(Invocation& how, const fs::path& scratch);
};

const ErrorOutputCase error_output_cases[] = {
    {"reader_gone", [](Invocation& how, const fs::path& /*scratch*/) { how.error_reader_gone = true; }},
    {"file_size_limit",
     [](Invocation& how, const fs::path& scratch) {
       how.argv.insert(how.argv.begin(), {"sh", "-c", R"(ulimit -f 0 && errors=$1 && shift && exec "$@" 2> "$errors")",
                                          "sh", (scratch / "errors").string()});
     }},
};

class UnwritableErrorOutput : public Responder, public testing::WithParamInterface<ErrorOutputCase> {};

TEST_P(UnwritableErrorOutput, StillGivesTheFailureStatus) {
  write_secret("pass\xFF");
  const support::TempDir scratch;
  Invocation how = invocation(program);
  GetParam().arrange(how, scratch.path());
  const Outcome outcome = ask(how);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(Streams, UnwritableErrorOutput, testing::ValuesIn(error_output_cases),
                         case_name<ErrorOutputCase>);

// Sets `command` to what runs the command after it in a mount namespace of
// its own: root's own, or an ordinary account's inside a user namespace of
// its own.  Says why where none can be made: a chroot whose root is no mount
// point of its own can't make one, and no chroot can make a user namespace.
std::optional<std::string> private_mounts(std::vector<std::string>& command) {
  Invocation privileges;
  privileges.argv = {SECRET_ASKPASS_SOURCE_DIR "/misc/privileges", "namespaces"};
  const Outcome way = support::run(privileges);
  if (way.status != 0) {
    return way.err;
  }
  command = {"unshare", "--mount", "--propagation", "private"};
  if (way.out == "user\n") {
    command.insert(command.begin() + 1, {"--user", "--map-root-user"});
  }
  std::vector<std::string> probe = command;
  probe.emplace_back("true");
  return support::missing_capability(probe);
}

TEST_F(Responder, OwnPathUnavailableIsAFailure) {
  if (support::emulated()) {
    GTEST_SKIP() << "the emulator answers for /proc/self/exe itself";
  }
  // Hiding /proc takes a mount namespace.
  std::vector<std::string> hidden;
  if (const auto missing = private_mounts(hidden)) {
    GTEST_SKIP() << *missing;
  }
  write_secret("top secret");
  Invocation how = invocation(program);
  // A user namespace may not unmount /proc, but may cover it.
  hidden.insert(hidden.end(), {"sh", "-c", R"(mount -t tmpfs hidden-proc /proc && exec "$@")", "sh"});
  how.argv.insert(how.argv.begin(), hidden.begin(), hidden.end());
  const Outcome outcome = ask(how);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  // The sanitizers of the test build miss /proc too, and may warn first.
  const std::string diagnostic = std::string("secret-askpass: /proc/self/exe: ") + std::strerror(ENOENT) + "\n";
  EXPECT_TRUE(("\n" + outcome.err).ends_with("\n" + diagnostic)) << outcome.err;
}

// The C locale, by either of its names, counts as UTF-8: a client that
// starts the program with an empty environment still gets a non-ASCII pass
// phrase as it is.
struct PlainLocaleCase {
  const char* name;
  std::vector<std::string> env;
  const char* fault = nullptr;  // of tests/fault_injection_posix.cpp
};

const PlainLocaleCase plain_locale_cases[] = {
    {"empty_environment", {}},
    {"posix", {"LC_ALL=POSIX"}},
    // glibc names the POSIX locale "C"; a C library may keep the name.
    {"posix_by_its_own_name", {"LC_ALL=POSIX"}, "locale_name_kept"},
    // The character type alone decides: the other categories may name a
    // locale of another codeset.
    {"only_character_type_is_plain", {"LANG=C.UTF-8", "LC_CTYPE=POSIX"}},
};

class PlainLocale : public Responder, public testing::WithParamInterface<PlainLocaleCase> {};

TEST_P(PlainLocale, PassesNonAsciiUnchanged) {
  write_secret("p\xC3\xA4ss \xE2\x82\xAC\r\n");
  Invocation how = invocation(program);
  how.env = GetParam().env;
  if (GetParam().fault != nullptr) {
    if (const auto cannot = inject(how, GetParam().fault)) {
      GTEST_SKIP() << *cannot;
    }
  }
  expect_answer(ask(how), "p\xC3\xA4ss \xE2\x82\xAC\n");
}

INSTANTIATE_TEST_SUITE_P(Locales, PlainLocale, testing::ValuesIn(plain_locale_cases), case_name<PlainLocaleCase>);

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

// Files of /proc report a size of 0 and hold text all the same.
TEST_F(Responder, FileThatReportsNoSizeIsReadToItsEnd) {
  const fs::path ostype = "/proc/sys/kernel/ostype";
  const std::string content = support::read_file(ostype);
  ASSERT_NE(content, "");
  ASSERT_EQ(fs::file_size(ostype), 0U);
  fs::create_symlink(ostype, secret);
  expect_answer(ask(), content);
}

// Makes the locale LANGUAGE.CHARMAP in `locales`, for LOCPATH; else says why
// it can't.
std::optional<std::string> make_locale(const fs::path& locales, const std::string& language,
                                       const std::string& charmap) {
  const std::string locale = language + "." + charmap;
  fs::create_directories(locales);
  Invocation localedef;
  localedef.argv = {"localedef", "-i", language, "-f", charmap, (locales / locale).string()};
  if (const Outcome made = support::run(localedef); made.status != 0) {
    return "localedef can't make " + locale + " here: " + made.err;
  }
  return std::nullopt;
}

// The program run in a locale whose codeset is not UTF-8, built for the
// test alone.
struct CodesetCase {
  const char* name;
  const char* language;
  const char* charmap;
  std::string content;
  std::string answer;  // empty: refused
  bool installed = true;
  const char* fault = nullptr;  // of tests/fault_injection_posix.cpp
};

std::vector<CodesetCase> codeset_cases() {
  // U+00A2 takes two bytes in UTF-8 and four in GB18030.
  std::string cents;
  std::string cents_in_gb18030;
  for (int i = 0; i < 1000; ++i) {
    cents += "\xC2\xA2";
    cents_in_gb18030 += "\x81\x30\x84\x34";
  }
  // Each U+0100 takes two bytes in UTF-8, and "<?>" in the injected
  // conversion: the text outgrows the room that its size gives.
  std::string a_macrons;
  for (int i = 0; i < 100; ++i) {
    a_macrons += "\xC4\x80";
  }
  return {
      {"latin1_converted", "en_US", "ISO-8859-1", "caf\xC3\xA9\r\n", "caf\xE9\n"},
      {"latin1_refuses_what_it_lacks", "en_US", "ISO-8859-1", responder::distinctive_secret, ""},
      {"gb18030_grows", "zh_CN", "GB18030", cents + "\xE6\x97\xA5\n", cents_in_gb18030 + "\xC8\xD5\n"},
      // U+304B may start a character with the mark that can follow it, so
      // the converter holds it back until told that the text has ended.
      {"euc_jisx0213_ends_its_shift_state", "ja_JP", "EUC-JISX0213", "pass \xE3\x81\x8B", "pass \xA4\xAB"},
      // setlocale fails, and the program stays in the C locale.
      {"uninstalled_locale_keeps_utf8", "en_US", "ISO-8859-1", "caf\xC3\xA9\r\n", "caf\xC3\xA9\n", false},
      // A conversion that counts characters as inexact in a call that then
      // runs out of room, with none in the calls after it.
      {"inexact_before_running_out_of_room", "en_US", "ISO-8859-1",
       std::string(200, 'a') + a_macrons + std::string(300, 'z'), "", true, "inexact_conversion"},
  };
}

class OtherCodeset : public Responder, public testing::WithParamInterface<CodesetCase> {};

TEST_P(OtherCodeset, ConvertsExactlyOrRefuses) {
#if SECRET_ASKPASS_UTF8_ONLY
  GTEST_SKIP() << "the program is built for musl, whose only codeset is UTF-8: it writes UTF-8 whatever the locale";
#endif
  if (support::emulated()) {
    GTEST_SKIP() << "the cross-built C library that the emulator runs the program with has no codeset converters";
  }
  const fs::path locales = root.path() / "locales";
  const std::string locale = std::string(GetParam().language) + "." + GetParam().charmap;
  if (GetParam().installed) {
    if (const auto cannot = make_locale(locales, GetParam().language, GetParam().charmap)) {
      GTEST_SKIP() << *cannot;
    }
  }

  write_secret(GetParam().content);
  Invocation how = invocation(program);
  how.env = {"LOCPATH=" + locales.string(), "LC_ALL=" + locale};
  if (GetParam().fault != nullptr) {
    ASSERT_EQ(inject(how, GetParam().fault), std::nullopt);
  }
  if (GetParam().answer.empty()) {
    expect_failure(ask(how), "standard output",
                   std::string(GetParam().charmap) + " can't represent a character of the text");
  } else {
    expect_answer(ask(how), GetParam().answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, OtherCodeset, testing::ValuesIn(codeset_cases()), case_name<CodesetCase>);

// The words around a diagnostic are English, so the system's reason in it is
// too, whatever language the user's messages are in.
TEST_F(Responder, DiagnosticIgnoresTheMessagesLocale) {
  if (support::emulated()) {
    GTEST_SKIP() << "the emulator runs the program with a C library that has no German messages";
  }
  const fs::path german_messages = "/usr/share/locale/de/LC_MESSAGES/libc.mo";
  if (!fs::exists(german_messages)) {
    GTEST_SKIP() << "no " << german_messages.string() << " (libc-l10n) here, so English is all there is";
  }
  const fs::path locales = root.path() / "locales";
  if (const auto cannot = make_locale(locales, "de_DE", "ISO-8859-1")) {
    GTEST_SKIP() << *cannot;
  }
  // A failure after the program has read its locale: writing the answer.
  write_secret("top secret");
  Invocation how = invocation(program);
  how.env = {"LOCPATH=" + locales.string(), "LANG=de_DE.ISO-8859-1"};
  how.output = Output::closed;
  expect_failure(ask(how), "standard output", std::strerror(EBADF));
}

#if SECRET_ASKPASS_UTF8_ONLY
TEST_F(Responder, WritesUtf8WhateverTheLocale) {
  write_secret("caf\xC3\xA9 \xE2\x82\xAC\r\n");
  Invocation how = invocation(program);
  how.env = {"LC_ALL=en_US.ISO-8859-1"};
  expect_answer(ask(how), "caf\xC3\xA9 \xE2\x82\xAC\n");
}
#endif

// The corners of the output path: each must still give every byte.
struct CornerCase {
  const char* name;
  std::size_t secret_size;
  void (*arrange)(Invocation& how);
};

// What a client that reads late looks like: the answer waits in the pipe.
void read_late(Invocation& how) {
  how.on_started = [](int /*pid*/) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
}

const CornerCase corner_cases[] = {
    {"late_reader_large", large_secret_size, read_late},
    {"nonblocking_output", 100000,
     [](Invocation& how) {
       read_late(how);
       how.output = Output::nonblocking;
     }},
    {"nonblocking_output_large", large_secret_size,
     [](Invocation& how) {
       read_late(how);
       how.output = Output::nonblocking;
     }},
};

class OutputCorner : public Responder, public testing::WithParamInterface<CornerCase> {};

TEST_P(OutputCorner, GivesEveryByte) {
  const std::string content = std::string(GetParam().secret_size - 2, 'k') + "\r\n";
  write_secret(content);
  Invocation how = invocation(program);
  GetParam().arrange(how);
  expect_answer(ask(how), std::string(GetParam().secret_size - 2, 'k') + "\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, OutputCorner, testing::ValuesIn(corner_cases), case_name<CornerCase>);

TEST_F(Responder, FileSizeLimitIsReportedNotFatal) {
  const std::string content = responder::distinctive_secret + std::string(5000, 'x');
  write_secret(content);
  const support::TempDir elsewhere;
  const fs::path answer = elsewhere.path() / "answer";
  Invocation how = invocation(program);
  how.argv.insert(how.argv.begin(),
                  {"sh", "-c", R"(ulimit -f 1 && answer=$1 && shift && exec "$@" > "$answer")", "sh", answer.string()});
  expect_failure(ask(how), "standard output", std::strerror(EFBIG));
  // What went before the limit is the answer's start, as for any failure
  // while writing.
  const std::string whole_answer = std::string(content).replace(content.find("\r\n"), 2, "\n");
  const std::string written = support::read_file(answer);
  EXPECT_GT(written.size(), 0U);
  EXPECT_LT(written.size(), whole_answer.size());
  EXPECT_TRUE(support::same_bytes(written, whole_answer.substr(0, written.size())));
}

TEST_F(Responder, SecretLargerThanMemoryIsReportedNotFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
  if (support::emulated()) {
    GTEST_SKIP() << "the emulator itself needs more address space than the limit leaves";
  }
  write_secret(std::string(std::size_t{64} << 20, 's'));
  Invocation how = invocation(program);
  how.argv.insert(how.argv.begin(), {"sh", "-c", R"(ulimit -v 40000 && exec "$@")", "sh"});
  // Worded without a byte of memory to spare: the file's name, not its path.
  expect_failure(ask(how), "ssh_askpass.secret", std::strerror(ENOMEM));
}

// A file may claim a size that no string can hold, or one that a string
// could hold but no memory can: a sparse file in a tmpfs, which takes every
// size a file can have, of a mount namespace of the test's own.  Each is
// worded without a byte of memory to spare.
struct ClaimedSizeCase {
  const char* name;
  off_t size;
  const char* reason;
};

const ClaimedSizeCase claimed_size_cases[] = {
    // The largest size a file can have: a string holds at most as much,
    // and the program asks for a byte more, for the read that finds the end.
    {"more_than_a_string_holds", std::numeric_limits<off_t>::max(), std::strerror(EFBIG)},
    {"more_than_memory_holds", std::numeric_limits<off_t>::max() / 4, std::strerror(ENOMEM)},
};

class ClaimedSize : public Responder, public testing::WithParamInterface<ClaimedSizeCase> {};

TEST_P(ClaimedSize, IsReportedNotFatal) {
#if defined(__SANITIZE_ADDRESS__)
  if (std::string_view(GetParam().reason) == std::strerror(ENOMEM)) {
    GTEST_SKIP() << "AddressSanitizer ends a program that asks for more than it can allocate";
  }
#endif
  std::vector<std::string> private_tmpfs;
  if (const auto missing = private_mounts(private_tmpfs)) {
    GTEST_SKIP() << *missing;
  }
  const fs::path sparse_dir = root.path() / "sparse";
  fs::create_directory(sparse_dir);
  Invocation how = invocation(sparse_dir / program_name);
  const std::string lay_out = R"(mount -t tmpfs sparse "$1" && cp "$2" "$1" && truncate -s "$3" "$1/$4")";
  private_tmpfs.insert(private_tmpfs.end(),
                       {"sh", "-c", lay_out + R"( && shift 4 && exec "$@")", "sh", sparse_dir.string(),
                        program.string(), std::to_string(GetParam().size), secret_name});
  how.argv.insert(how.argv.begin(), private_tmpfs.begin(), private_tmpfs.end());
  expect_failure(ask(how), secret_name, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Files, ClaimedSize, testing::ValuesIn(claimed_size_cases), case_name<ClaimedSizeCase>);

TEST_F(Responder, HostilePathStaysOneLineOfUtf8) {
  const std::string hostile = "odd\nname\x1B[31m\xFF";
  const fs::path directory = root.path() / hostile;
  const fs::path copy = support::copy_program_into(directory);
  fs::create_directory(directory / secret_name);
  expect_failure(ask(invocation(copy)), root.path().string() + R"(/odd\x0Aname\x1B[31m\xFF/)" + secret_name,
                 std::strerror(EISDIR));
}

}  // namespace
