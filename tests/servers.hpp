// What the server tests make in their private system (private_system.hpp):
// accounts that expire tomorrow, sudo rules, git repositories, and servers
// waited for.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client.hpp"
#include "support.hpp"

namespace servers {

namespace fs = std::filesystem;

/// Runs `argv` to its end with `input`, inheriting the environment.
inline support::Outcome run(std::vector<std::string> argv, std::string input = "") {
  support::Invocation how;
  how.argv = std::move(argv);
  how.input = std::move(input);
  return support::run(how);
}

/// Tomorrow's date in UTC, as useradd takes it: YYYY-MM-DD.
inline std::string tomorrow() {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day date{today + std::chrono::days{1}};
  std::array<char, 16> text{};
  static_cast<void>(std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())));
  return text.data();
}

/// An account named `name`, with `password` and a home at `home`, that
/// expires tomorrow.  It lives in the private system's /etc, so it goes
/// with that, never before.
class ThrowawayUser {
 public:
  ThrowawayUser(const std::string& password, fs::path home_path,
                std::string account = "askpass-test-" + client::random_word(8))
      : name(std::move(account)), home(std::move(home_path)) {
    const support::Outcome added = run({"useradd", "--create-home", "--home-dir", home.string(), "--shell", "/bin/sh",
                                        "--expiredate", tomorrow(), name});
    if (added.status != 0) {
      throw std::runtime_error("useradd: " + added.err);
    }
    const support::Outcome set = run({"chpasswd"}, name + ":" + password + "\n");
    if (set.status != 0) {
      throw std::runtime_error("chpasswd: " + set.err);
    }
  }

  const std::string name;
  const fs::path home;
};

/// A sudoers entry that lets `user` run one harmless `command` as root, with
/// their password.
inline void allow(const std::string& user, const std::string& command) {
  const fs::path sudoers = fs::path("/etc/sudoers.d") / user;
  support::write_file(sudoers, user + " ALL=(root) " + command + "\n");
  fs::permissions(sudoers, fs::perms::owner_read | fs::perms::group_read);
}

/// Whether something accepts connections on `port` of 127.0.0.1 within ten
/// seconds.
inline bool accepts_connections(int port) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (support::accepts_connection(port)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

/// Commits nothing, with `message`, in the work tree `work`.
inline void commit(const fs::path& work, const std::string& message) {
  ASSERT_EQ(run({"git", "-C", work.string(), "-c", "user.name=Test", "-c", "user.email=test@example.com", "commit",
                 "-q", "--allow-empty", "-m", message})
                .status,
            0);
}

/// A bare repository at `bare` whose one commit says "the commit".
inline void make_repository(const fs::path& bare) {
  const fs::path work = bare.parent_path() / "first";
  ASSERT_EQ(run({"git", "init", "-q", work.string()}).status, 0);
  commit(work, "the commit");
  ASSERT_EQ(run({"git", "clone", "-q", "--bare", work.string(), bare.string()}).status, 0);
}

}  // namespace servers
