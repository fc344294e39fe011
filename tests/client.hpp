// A real client's run of the copied program: no terminal, a bounded time
// (a client given a wrong answer may ask again forever), a private home.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

namespace client {

namespace fs = std::filesystem;

/// `count` random lowercase letters and digits.
inline std::string random_word(std::size_t count) {
  constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string word;
  for (std::size_t i = 0; i < count; ++i) {
    word += alphabet[pick(random)];
  }
  return word;
}

/// Not ASCII, as a pass phrase may well be, and new for each run: the
/// accounts that the tests make have it for their password, and no one can
/// know it beforehand.
inline const std::string pass_phrase = "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC " + random_word(16);

class Client : public testing::Test {
 protected:
  void SetUp() override { support::copy_program_into(install_dir); }

  // A client's run: no terminal, a bounded time, a private home.
  [[nodiscard]] support::Invocation client_run(const std::vector<std::string>& command,
                                               const std::vector<std::string>& askpass_env) const {
    return support::without_terminal(command, root.path(), askpass_env);
  }

  support::TempDir root;
  fs::path install_dir = root.path() / "askpass";
  fs::path program = install_dir / "secret-askpass";
  fs::path secret = install_dir / "ssh_askpass.secret";
};

}  // namespace client
