// The server tests change the system: they add accounts and sudo rules and
// start servers.  tests/in_private_system runs them in namespaces of their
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
inline const std::string runner = SECRET_ASKPASS_SOURCE_DIR "/tests/in_private_system";

/// Whether this process runs in a private system (the script says so).
inline bool inside() { return std::getenv("SECRET_ASKPASS_PRIVATE_SYSTEM") != nullptr; }

/// Why a private system can't be had here, or nothing when it can: the
/// namespaces and the mounts take root, and a container may refuse them.
inline std::optional<std::string> missing() {
  if (::geteuid() != 0) {
    return "accounts, sudo rules and servers that log users in take root, in namespaces of their own";
  }
  return support::missing_capability({"unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "true"});
}

/// The main of a test program whose tests need a private system: runs the
/// program again in one when one can be had and it runs in none yet, and
/// otherwise runs the tests here, with `why_not` saying why the tests that
/// need one must skip.  Listing the tests changes nothing, so it needs none.
inline int run_tests(int argc, char** argv, std::string& why_not) {
  std::vector<std::string> command = {runner, std::filesystem::read_symlink("/proc/self/exe").string()};
  command.insert(command.end(), argv + 1, argv + argc);
  testing::InitGoogleTest(&argc, argv);
  if (!inside() && !GTEST_FLAG_GET(list_tests)) {
    if (const std::optional<std::string> reason = missing()) {
      why_not = *reason;
    } else {
      const std::vector<char*> pointers = support::pointers_to(command);
      ::execv(pointers.front(), pointers.data());
      std::cerr << runner << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}

}  // namespace private_system
