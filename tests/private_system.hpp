// The server tests change the system: they add accounts and sudo rules and
// start servers.  misc/in_private_system runs them in namespaces of their
// own, over private copies of all they change, so that nothing they do
// outlives them, however they end.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace private_system {

/// The script that runs a program in a private system.
inline const std::string runner = SECRET_ASKPASS_SOURCE_DIR "/misc/in_private_system";

/// Whether this process runs in a private system (the script says so).
inline bool inside() { return std::getenv("SECRET_ASKPASS_PRIVATE_SYSTEM") != nullptr; }

/// `command` as root: as it is when this process is root, else through
/// `sudo -n`, which fails rather than ask for a password.  Killed when sudo
/// is: CTest, ending a test that took too long, can kill sudo but nothing
/// of root's that sudo started.
inline std::vector<std::string> as_root(std::vector<std::string> command) {
  if (::geteuid() != 0) {
    command.insert(command.begin(), {"sudo", "-n", "--", "setpriv", "--pdeathsig", "KILL", "--"});
  }
  return command;
}

/// Why root, in namespaces of its own, can't be had here, or nothing when
/// it can (misc/privileges, which every script and notice asks too).
inline std::optional<std::string> missing() {
  return support::missing_capability({SECRET_ASKPASS_SOURCE_DIR "/misc/privileges", "root"});
}

/// Replaces this process with `command`, looked up in PATH; returns only
/// on failure, with the status to end with.
inline int replace_with(std::vector<std::string> command) {
  const std::vector<char*> pointers = support::pointers_to(command);
  ::execvp(pointers.front(), pointers.data());
  std::cerr << command.front() << ": " << std::strerror(errno) << '\n';
  return 1;
}

/// This program's own command line, to run it again elsewhere.
inline std::vector<std::string> own_command(int argc, char** argv) {
  std::vector<std::string> command = {std::filesystem::read_symlink("/proc/self/exe").string()};
  command.insert(command.end(), argv + 1, argv + argc);
  return command;
}

/// The main of a test program whose tests need a private system: runs the
/// program again in one when one can be had and it runs in none yet, and
/// otherwise runs the tests here, with `why_not` saying why the tests that
/// need one must skip.  Listing the tests changes nothing, so it needs none.
inline int run_tests(int argc, char** argv, std::string& why_not) {
  std::vector<std::string> command = own_command(argc, argv);
  command.insert(command.begin(), runner);
  testing::InitGoogleTest(&argc, argv);
  if (!inside() && !GTEST_FLAG_GET(list_tests)) {
    if (const std::optional<std::string> reason = missing()) {
      why_not = *reason;
    } else {
      return replace_with(as_root(command));
    }
  }
  return RUN_ALL_TESTS();
}

/// The main of a test program whose tests need root itself, not a private
/// system: runs the program again through sudo when it isn't root and sudo
/// lets it, and otherwise runs the tests here, with `why_not` saying why
/// they must skip.
inline int run_tests_as_root(int argc, char** argv, std::string& why_not) {
  const std::vector<std::string> command = own_command(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (::geteuid() != 0 && !GTEST_FLAG_GET(list_tests)) {
    if (const std::optional<std::string> reason = missing()) {
      why_not = *reason;
    } else {
      return replace_with(as_root(command));
    }
  }
  return RUN_ALL_TESTS();
}

}  // namespace private_system
