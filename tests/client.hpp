// A real client's run of the copied program: no terminal, a bounded time
// (a client given a wrong answer may ask again forever), a private home.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

namespace client {

namespace fs = std::filesystem;

/// Not ASCII, as a pass phrase may well be.
inline const std::string pass_phrase = "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC";

class Client : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(install_dir);
    fs::copy_file(support::built_program(), program);
  }

  // A client's run: no terminal, a bounded time, a private home.
  [[nodiscard]] support::Invocation client_run(std::vector<std::string> command,
                                               const std::vector<std::string>& askpass_env) const {
    support::Invocation how;
    how.argv = {"setsid", "-w", "timeout", "60"};
    how.argv.insert(how.argv.end(), command.begin(), command.end());
    const char* path = std::getenv("PATH");
    how.env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "HOME=" + root.path().string(),
               "LC_ALL=C.UTF-8"};
    how.env->insert(how.env->end(), askpass_env.begin(), askpass_env.end());
    how.working_directory = root.path();
    return how;
  }

  support::TempDir root;
  fs::path install_dir = root.path() / "askpass";
  fs::path program = install_dir / "secret-askpass";
  fs::path secret = install_dir / "ssh_askpass.secret";
};

}  // namespace client
