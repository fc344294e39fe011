// A test process that ends before its temporary directories' destructors
// run, killed or stopped at the terminal, leaves none of them behind.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "named_case.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// Run alone by the test below: holds a directory with a file in it, says
// where, and waits to be ended.
TEST(TempDir, DISABLED_HeldUntilEnded) {
  const support::TempDir held;
  support::write_file(held.path() / "ssh_askpass.secret", "left\n");
  std::cout << "holding " << held.path().string() << std::endl;
  std::this_thread::sleep_for(std::chrono::minutes(5));
}

struct Ending {
  const char* name;
  int signal;
};

class EndedHolder : public testing::TestWithParam<Ending> {};

TEST_P(EndedHolder, LeavesNoDirectory) {
  support::Invocation how;
  how.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
              "--gtest_filter=TempDir.DISABLED_HeldUntilEnded"};
  const std::string_view said = "holding ";
  fs::path held;
  {
    const support::Background holder(how);
    std::string line;
    do {
      line = holder.read_line();
    } while (!line.empty() && !line.starts_with(said));
    ASSERT_FALSE(line.empty()) << "it never said what it holds";
    held = line.substr(said.size());
    ASSERT_TRUE(fs::exists(held / "ssh_askpass.secret"));
    holder.signal(GetParam().signal);
  }
  // The watcher clears it once the holder has gone, a moment later.
  for (int i = 0; i < 100 && fs::exists(held); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(fs::exists(held)) << held << " is left";
}

INSTANTIATE_TEST_SUITE_P(Endings, EndedHolder,
                         testing::Values(Ending{"SIGKILL", SIGKILL}, Ending{"Ctrl_C", SIGINT},
                                         Ending{"SIGTERM", SIGTERM}),
                         support::case_name<Ending>);

}  // namespace
