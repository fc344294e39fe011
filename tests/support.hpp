// Running programs and laying out files for the tests, as a user would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

/// A fresh directory, removed with all it holds when the object goes.  It is
/// open to all (0755) so that a run with dropped privileges can reach it.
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
  closed,       // descriptor 1 not open at all
  full_device,  // /dev/full: every write fails with ENOSPC
  broken_pipe,  // a pipe whose read end is already closed
};

struct Invocation {
  std::vector<std::string> argv;                // argv[0] is the program run
  std::optional<std::vector<std::string>> env;  // "NAME=value"; none: inherit
  std::filesystem::path working_directory = "/";
  std::string input;  // standard input; /dev/null when empty
  Output output = Output::captured;
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

/// Runs a program to its end, with SIGPIPE at its default disposition.
Outcome run(const Invocation& invocation);

/// The built program under test.
std::filesystem::path built_program();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

/// Everything below `directory` that the program might change: names, kinds,
/// modes, sizes, modification times and a hash of each regular file's bytes.
std::string snapshot(const std::filesystem::path& directory);

}  // namespace support
