// The platform-independent half of support.hpp.
#include "support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

// The build names the program by its path on the build machine, which on
// Windows under Wine is a path from the root of the current drive.  The
// archive check runs the suite on the program a release archive ships
// instead, which it names in SECRET_ASKPASS_TESTED_PROGRAM.
std::filesystem::path built_program() {
  const char* shipped = std::getenv("SECRET_ASKPASS_TESTED_PROGRAM");
  // The path is made absolute because run starts the child in the invocation's own working
  // directory, "/" unless set, where a relative path would lead elsewhere.
  return std::filesystem::absolute(shipped != nullptr ? shipped : SECRET_ASKPASS_PROGRAM);
}

namespace {

// The emulator's command, words apart by spaces; empty for a native build.
// NOLINTNEXTLINE(readability-redundant-string-init): the build gives the text
constexpr std::string_view emulator_command{SECRET_ASKPASS_EMULATOR};

}  // namespace

bool emulated() { return !emulator_command.empty(); }

std::filesystem::path copy_program_into(const std::filesystem::path& directory) {
  std::filesystem::path copy = directory / built_program().filename();
  std::filesystem::create_directories(directory);
  // Without an overwrite option copy_file throws when the target exists, so a second copy into the
  // same directory fails instead of replacing the first.
  std::filesystem::copy_file(built_program(), copy);
  return copy;
}

std::vector<std::string> program_argv(const std::filesystem::path& program) {
  std::vector<std::string> argv;
  std::string_view emulator = emulator_command;
  while (!emulator.empty()) {
    // For "qemu-arm -L /lib" the first pass finds the space at 8, takes those 8 characters and
    // drops 9. The last word has no space after it: find gives npos, which min turns into the
    // size, since npos + 1 would wrap to 0 and the loop would never end.
    const std::size_t end = std::min(emulator.find(' '), emulator.size());
    argv.emplace_back(emulator.substr(0, end));
    emulator.remove_prefix(std::min(end + 1, emulator.size()));
  }
  argv.push_back(display(std::filesystem::path(program).make_preferred()));
  return argv;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("can't read " + display(path));
  }
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The write may only have filled the stream's buffer, so the flush comes before the check; a
  // failure while the destructor flushes would go unnoticed.
  if (!file.flush()) {
    throw std::runtime_error("can't write " + display(path));
  }
}

std::string display(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return {utf8.begin(), utf8.end()};
}

// The char8_t string makes the path constructor read the bytes as UTF-8; from plain char it would
// assume the platform's narrow encoding.
std::filesystem::path path_from_utf8(std::string_view utf8) { return std::u8string(utf8.begin(), utf8.end()); }

std::optional<std::string> missing_capability(const std::vector<std::string>& probe) {
  Invocation how;
  how.argv = probe;
  const Outcome outcome = run(how);
  // On POSIX a probe that isn't installed gets here too, as status 127 from exec_child; on Windows
  // run throws instead.
  if (outcome.status == 0) {
    return std::nullopt;
  }
  return probe.front() + " fails here (status " + std::to_string(outcome.status) + "): " + outcome.err;
}

testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) {
    return testing::AssertionSuccess();
  }
  // The comparison stops at the end of the shorter text. For "abc" against "abcd" the offset is 3,
  // and substr shows "" against "d".
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(differ.first - actual.begin());
  constexpr std::size_t shown = 24;
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " were expected; they first differ at offset " << at << ": "
                                     << testing::PrintToString(std::string(actual.substr(at, shown))) << " against "
                                     << testing::PrintToString(std::string(expected.substr(at, shown)));
}

std::string snapshot(const std::filesystem::path& directory) {
  std::string all;
  // The set is sorted, so two snapshots of an unchanged tree are equal whatever order the system
  // lists entries in.
  for (const std::string& line : entry_lines(directory)) {
    all += line + '\n';
  }
  return all;
}

std::string with_platform_line_ends(std::string_view lf_text) {
  std::string text;
  for (const char c : lf_text) {
    // Every LF is replaced, even one that follows a CR: on Windows "a\r\n" would become "a\r\r\n",
    // so the text passed in should have bare LFs.
    if (c == '\n') {
      text += line_end;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace support
