// The real program as a client meets it: a copy of the built executable in a
// directory of its own, the secret file beside it or not, started from
// another working directory.  Every run must leave the files as they were.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support.hpp"

namespace responder {

namespace fs = std::filesystem;

/// The program's file name: "secret-askpass", with ".exe" on Windows.
inline const fs::path program_name = support::built_program().filename();
inline const std::string secret_name = "ssh_askpass.secret";

/// A secret worth spotting: were any of it in a diagnostic, the whole-line
/// comparison of expect_failure would show it.
inline const std::string distinctive_secret = "Zq7v-Kp2W-x9Yt \xE2\x82\xAC\xE6\x97\xA5 Mb4N-Rc8J\r\n";

/// Expects the answer `lf_text`, with this platform's line ends.
inline void expect_answer(const support::Outcome& outcome, std::string_view lf_text) {
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(support::same_bytes(outcome.out, support::with_platform_line_ends(lf_text)));
  EXPECT_EQ(outcome.err, "");
}

inline void expect_absent(const support::Outcome& outcome) {
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

/// The whole diagnostic is compared, so no byte of the secret can hide in it.
inline void expect_failure(const support::Outcome& outcome, const std::string& object, const std::string& reason) {
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "secret-askpass: " + object + ": " + reason + std::string(support::line_end));
}

class Responder : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work_dir);
    support::copy_program_into(install_dir);
  }

  /// How a client starts the program at `program`: no arguments, the
  /// client's environment, from the work directory.
  [[nodiscard]] support::Invocation invocation(const fs::path& program) const {
    support::Invocation how;
    how.argv = support::program_argv(program);
    how.env = support::client_environment();
    how.working_directory = work_dir;
    return how;
  }

  /// Runs it, checking that nothing in the test's tree changed.
  [[nodiscard]] support::Outcome ask(const support::Invocation& how) const {
    const std::string before = support::snapshot(root.path());
    support::Outcome outcome = support::run(how);
    EXPECT_EQ(support::snapshot(root.path()), before) << "the run changed files";
    return outcome;
  }

  [[nodiscard]] support::Outcome ask() const { return ask(invocation(program)); }

  void write_secret(std::string_view content) const { support::write_file(secret, content); }

  support::TempDir root;
  fs::path install_dir = root.path() / "install";
  fs::path work_dir = root.path() / "work";
  fs::path program = install_dir / program_name;
  fs::path secret = install_dir / secret_name;
};

}  // namespace responder
