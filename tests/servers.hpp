// What the server and guide tests make in their private system
// (private_system.hpp): accounts, sudo rules, git repositories, and the
// servers, sshd and git over HTTP, waited for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

/// An account named `name`, with `password` and a home at `home`.  It
/// lives in the private system's /etc, so it goes with that, and never
/// expires before: a run that crosses midnight meets no expiry check.
class ThrowawayUser {
 public:
  ThrowawayUser(const std::string& password, fs::path home_path,
                std::string account = "askpass-test-" + client::random_word(8))
      : name(std::move(account)), home(std::move(home_path)) {
    const support::Outcome added =
        run({"useradd", "--create-home", "--home-dir", home.string(), "--shell", "/bin/sh", name});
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

/// An sshd of the test's own, with its files in `directory`: a fresh host
/// key, the one public key `authorized_key` let in, and passwords too.  It
/// listens on `port` of 127.0.0.1, and is ready once made.
class SshServer {
 public:
  SshServer(const fs::path& directory, int port, const std::string& authorized_key) {
    const fs::path host_key = directory / "host_key";
    if (run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key.string()}).status != 0) {
      throw std::runtime_error("ssh-keygen could not make a host key");
    }
    host_public_key = support::read_file(host_key.string() + ".pub");
    support::write_file(directory / "authorized_keys", authorized_key);
    const fs::path config = directory / "sshd_config";
    support::write_file(config, "ListenAddress 127.0.0.1:" + std::to_string(port) + "\nHostKey " + host_key.string() +
                                    "\nAuthorizedKeysFile " + (directory / "authorized_keys").string() +
                                    "\nPidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication yes\n"
                                    "KbdInteractiveAuthentication no\nPermitRootLogin no\n"
                                    "Subsystem sftp internal-sftp\n");
    support::Invocation sshd;
    sshd.argv = {"/usr/sbin/sshd", "-D", "-e", "-f", config.string()};
    server.emplace(sshd);
    if (!accepts_connections(port)) {
      throw std::runtime_error("sshd accepted no connection on port " + std::to_string(port) + " within ten seconds");
    }
  }

  std::string host_public_key;

 private:
  std::optional<support::Background> server;
};

/// tests/git_http_server serving the repositories below `served` to `user`
/// alone, with `password`; ready once made.
class GitHttpServer {
 public:
  GitHttpServer(const fs::path& served, const std::string& user, const std::string& password) {
    support::Invocation serve;
    serve.argv = {SECRET_ASKPASS_SOURCE_DIR "/tests/git_http_server", served.string(), user};
    serve.env = {"PATH=/usr/local/bin:/usr/bin:/bin", "GIT_HTTP_SERVER_PASSWORD=" + password};
    server.emplace(serve);
    port = server->read_line();
    if (port.empty()) {
      throw std::runtime_error("git_http_server ended without saying its port");
    }
  }

  std::string port;

 private:
  std::optional<support::Background> server;
};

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
