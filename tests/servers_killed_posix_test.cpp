// A server-test run killed with SIGKILL in the middle leaves the host as it
// found it: no account, no sudo rule, no files, no server.  The run is the
// real servers_test, holding an account, a sudo rule and an sshd when it is
// killed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "private_system.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// Why the test can't be root here; set by main.
std::string why_not_root;

// The names in `directory`.
std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Whether an entry of the account database file `path` is `name`'s.
bool has_entry(const fs::path& path, const std::string& name) {
  std::istringstream lines(support::read_file(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":")) {
      return true;
    }
  }
  return false;
}

// The processes whose command line mentions `text`.
std::set<std::string> processes_mentioning(const std::string& text) {
  std::set<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    try {
      std::string command_line = support::read_file(entry.path() / "cmdline");
      std::replace(command_line.begin(), command_line.end(), '\0', ' ');
      if (command_line.find(text) != std::string::npos) {
        found.insert(pid.append(": ").append(command_line));
      }
    } catch (const std::runtime_error&) {
      // It ended while we looked.
    }
  }
  return found;
}

// What the held run says it holds: its account and its temporary
// directory, which its sshd's command line names.
struct Held {
  std::string user;
  std::string directory;
};

// Reads the run's output up to the line that says what it holds.
std::optional<Held> wait_until_held(const support::Background& run, std::string& output) {
  for (int i = 0; i < 100; ++i) {
    const std::string line = run.read_line();
    output += line + "\n";
    std::istringstream words(line);
    std::string first;
    Held held;
    if (words >> first >> held.user >> held.directory && first == "holding") {
      return held;
    }
  }
  return std::nullopt;
}

TEST(KilledServerRun, LeavesTheHostAsItWas) {
  if (!why_not_root.empty()) {
    GTEST_SKIP() << why_not_root;
  }
  const std::set<std::string> sudo_rules_before = names_in("/etc/sudoers.d");
  support::Invocation how;
  how.argv = {SECRET_ASKPASS_SERVERS_TEST, "--gtest_also_run_disabled_tests",
              "--gtest_filter=Sshd.DISABLED_HoldsAnAccountARuleAndAServer"};
  std::optional<support::Background> run(std::in_place, how);
  std::string output;
  const std::optional<Held> held = wait_until_held(*run, output);
  ASSERT_TRUE(held) << "the run never held anything:\n" << output;
  // Its sshd listens in a network of its own, out of the host's reach; its
  // process is what shows here.
  EXPECT_NE(processes_mentioning(held->directory + "/sshd_config"), std::set<std::string>{})
      << "its sshd isn't running";

  run->signal(SIGKILL);
  run.reset();
  // The kernel ends the processes of a namespace whose first one died soon,
  // but not at once.
  const auto gone = [&] { return processes_mentioning(held->directory).empty(); };
  for (int i = 0; i < 100 && !gone(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  for (const char* database : {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/gshadow"}) {
    EXPECT_FALSE(has_entry(database, held->user)) << database << " keeps " << held->user;
  }
  EXPECT_EQ(names_in("/etc/sudoers.d"), sudo_rules_before);
  EXPECT_FALSE(fs::exists(held->directory)) << held->directory << " is left";
  EXPECT_EQ(processes_mentioning(held->directory), std::set<std::string>{});
}

}  // namespace

// As root, so that it reads the host's account databases and kills a run
// that is root too.
int main(int argc, char** argv) { return private_system::run_tests_as_root(argc, argv, why_not_root); }
