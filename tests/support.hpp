// Running programs and laying out files for the tests, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace support {

/// A fresh directory, removed with all it holds when the object goes.  On
/// POSIX it is open to all (0755) so that a run with dropped privileges can
/// reach it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Where a child's standard output goes.
enum class Output {
  captured,     // a pipe that the test reads to the end
  closed,       // no standard output at all
  full_device,  // POSIX only: /dev/full, where every write fails with ENOSPC
  broken_pipe,  // a pipe whose read end is already closed
  read_only,    // the null device, open for reading only
  nonblocking,  // a captured pipe whose write end doesn't wait while full:
                // O_NONBLOCK on POSIX, PIPE_NOWAIT on Windows
};

struct Invocation {
  std::vector<std::string> argv;                // argv[0] is the program run
  std::optional<std::vector<std::string>> env;  // "NAME=value"; none: inherit
  std::filesystem::path working_directory = "/";
  std::string input;  // standard input; the null device when empty
  Output output = Output::captured;
  // POSIX: standard error a pipe whose read end is already closed.
  bool error_reader_gone = false;
  // POSIX: called with the child's process ID as soon as it runs, before
  // any of its output is read.
  std::function<void(int)> on_started;
  // How long to wait before each read of standard output, to play a slow
  // client.
  std::chrono::microseconds read_pause{0};
  // POSIX: when set, takes standard output piece by piece as it arrives,
  // and Outcome::out stays empty: for an answer too large to hold twice.
  std::function<void(std::string_view)> on_output;
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

/// Runs a program to its end, with SIGPIPE at its default disposition on
/// POSIX.  On Windows, argv[0] must be the program's full path.
Outcome run(const Invocation& invocation);

/// Why `probe` can't run here (its status and standard error), or nothing
/// when it succeeds: for tests that need a capability the machine may lack.
std::optional<std::string> missing_capability(const std::vector<std::string>& probe);

/// Whether `actual` is `expected` byte for byte; if not, says where they
/// first differ and shows a little of each there, however large they are.
testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected);

/// Makes a symbolic link at `link` to `target`; false where the system
/// can't (Windows without the privilege, or Wine pretending).
bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link);

/// POSIX: whether something accepts a TCP connection on `port` of
/// 127.0.0.1 now.
bool accepts_connection(int port);

/// POSIX: how a client runs `command` without a terminal: in a session of
/// its own, stopped after a minute (a client given a wrong answer may ask
/// again forever), from `home`, its HOME, with the test's PATH, a UTF-8
/// locale and the variables `env`.
Invocation without_terminal(const std::vector<std::string>& command, const std::filesystem::path& home,
                            const std::vector<std::string>& env = {});

/// POSIX: the null-terminated array of pointers to `strings` that the exec
/// functions take; valid while `strings` stays as it is.
std::vector<char*> pointers_to(std::vector<std::string>& strings);

/// POSIX: a program left running while the test goes on, such as a server,
/// with its standard output readable; stopped when the object goes,
/// whatever the test's outcome: SIGTERM, and SIGKILL if it hasn't ended ten
/// seconds later.
class Background {
 public:
  explicit Background(const Invocation& invocation);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  /// The next line that the program writes, without its LF; empty at its
  /// end.  Throws, naming the program, when no whole line comes within
  /// `limit`.
  [[nodiscard]] std::string read_line(std::chrono::seconds limit = std::chrono::seconds(60)) const;

  /// Sends `signal` to the program (and to nothing it started).
  void signal(int signal) const;

 private:
  std::string name_;
  int pid_ = -1;
  int out_ = -1;
};

/// Whether this system can start the program at `program` at all: Wine, for
/// one, starts no program at a path of MAX_PATH characters or more from a
/// Windows program, though it does when asked from outside.
bool can_start(const std::filesystem::path& program);

/// The program under test: the one built, or the one that
/// SECRET_ASKPASS_TESTED_PROGRAM names.
std::filesystem::path built_program();

/// Copies the program under test into `directory`, made if need be, under
/// its own file name, as a user installs it; returns the copy's path.
std::filesystem::path copy_program_into(const std::filesystem::path& directory);

/// How to start the program at `program` (a copy of the built one): its
/// path, after the emulator that runs a cross-built Linux program, if any.
std::vector<std::string> program_argv(const std::filesystem::path& program);

/// Whether programs run under an emulator (QEMU's user mode), which answers
/// for the system in places, as for /proc/self/exe.
bool emulated();

/// The line end that the program writes on this platform.
extern const std::string_view line_end;

/// `lf_text` with each LF replaced by this platform's line end.
std::string with_platform_line_ends(std::string_view lf_text);

/// The environment a typical client gives the program: a UTF-8 locale on
/// POSIX, the test's own on Windows.
std::optional<std::vector<std::string>> client_environment();

/// `path` in UTF-8, as the program names it in a diagnostic.
std::string display(const std::filesystem::path& path);

/// The path whose name is `utf8`, whatever the platform's encoding of names.
std::filesystem::path path_from_utf8(std::string_view utf8);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

/// Everything below `directory` that the program might change: names, kinds,
/// modes or attributes, sizes, modification times and a hash of each regular
/// file's bytes.
std::string snapshot(const std::filesystem::path& directory);

/// The platform half of snapshot: a line for each entry below `directory`.
std::set<std::string> entry_lines(const std::filesystem::path& directory);

}  // namespace support
