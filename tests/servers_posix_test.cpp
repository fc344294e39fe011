// Real clients against real servers of the test's own, each taking its
// secret from the copied program: ssh (a key's pass phrase, a password, and
// scp) to an sshd on 127.0.0.1; sudo -A for a throwaway user; git clone over
// HTTP with basic authentication.  The program runs itself in a private
// system (private_system.hpp) when it can, and the tests that change the
// system skip when it can't: what they make (an account, a sudo rule, a
// server) exists only there, and goes with it, however the run ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client.hpp"
#include "named_case.hpp"
#include "private_system.hpp"
#include "servers.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using client::Client;
using client::pass_phrase;
using servers::run;
using servers::ThrowawayUser;
using support::Invocation;
using support::Outcome;

// Why the tests that change the system can't here; set by main when it
// finds no private system to run in.
std::string why_not_private;

// A sudoers entry that lets `user` run /usr/bin/id as root, with their
// password.
void allow_id(const std::string& user) { servers::allow(user, "/usr/bin/id"); }

// A TCP port on 127.0.0.1 that nothing listens on just now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own casts
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  ::close(fd);
  if (!bound) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  return ntohs(address.sin_port);
}

// Servers that log users in, and users to log in, take root and a private
// system.
class AsRoot : public Client {
 protected:
  void SetUp() override {
    if (!private_system::inside()) {
      GTEST_SKIP() << why_not_private;
    }
    Client::SetUp();
    user.emplace(pass_phrase, root.path() / "home");
  }

  std::optional<ThrowawayUser> user;
};

// An sshd of the test's own: its own configuration, host key and port, and
// the host key pinned in a known-hosts file, so that ssh asks nothing but
// the secret.
class Sshd : public AsRoot {
 protected:
  void SetUp() override {
    AsRoot::SetUp();
    if (IsSkipped()) {
      return;
    }
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", pass_phrase, "-f", key.string()}).status, 0);
    server.emplace(root.path(), port, support::read_file(key.string() + ".pub"));
    support::write_file(known_hosts, "[127.0.0.1]:" + std::to_string(port) + " " + server->host_public_key);
  }

  // How to run `client` (ssh or scp) to the server, with `options`,
  // asking the program and nobody else.
  [[nodiscard]] Invocation to_server(const std::string& client, const std::vector<std::string>& options,
                                     const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {client,
                                        "-F",
                                        "/dev/null",
                                        client == "scp" ? "-P" : "-p",
                                        std::to_string(port),
                                        "-o",
                                        "UserKnownHostsFile=" + known_hosts.string(),
                                        "-o",
                                        "StrictHostKeyChecking=yes",
                                        "-o",
                                        "IdentityAgent=none",
                                        "-o",
                                        "NumberOfPasswordPrompts=1"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return client_run(command, {"SSH_ASKPASS=" + program.string(), "SSH_ASKPASS_REQUIRE=force"});
  }

  [[nodiscard]] std::vector<std::string> key_login() const {
    return {"-o", "IdentitiesOnly=yes", "-i", key.string(), "-o", "PreferredAuthentications=publickey"};
  }

  // With the key's pass phrase, or else the user's password.
  [[nodiscard]] std::vector<std::string> login(bool with_key) const {
    if (with_key) {
      return key_login();
    }
    return {"-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=password"};
  }

  int port = free_port();
  fs::path key = root.path() / "id_ed25519";
  fs::path known_hosts = root.path() / "known_hosts";
  std::optional<servers::SshServer> server;
};

struct LoginCase {
  const char* name;
  bool with_key;  // the key's pass phrase, or else the user's password
};

const LoginCase login_cases[] = {
    {"key_pass_phrase", true},
    {"password", false},
};

class SshLogin : public Sshd, public testing::WithParamInterface<LoginCase> {};

TEST_P(SshLogin, TakesTheSecretAndLogsIn) {
  support::write_file(secret, pass_phrase + "\r\n");
  const Outcome outcome = support::run(
      to_server("ssh", login(GetParam().with_key), {user->name + "@127.0.0.1", "echo logged in as $(id -un)"}));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "logged in as " + user->name + "\n");
}

TEST_P(SshLogin, FailsOnAWrongSecret) {
  support::write_file(secret, "not it\r\n");
  const Outcome outcome =
      support::run(to_server("ssh", login(GetParam().with_key), {user->name + "@127.0.0.1", "true"}));
  EXPECT_EQ(outcome.status, 255);
  EXPECT_NE(outcome.err.find("Permission denied"), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Ways, SshLogin, testing::ValuesIn(login_cases), support::case_name<LoginCase>);

// Not run by the suite itself: servers_killed_test starts it and kills the
// run while it holds an account, a sudo rule and a server.
TEST_F(Sshd, DISABLED_HoldsAnAccountARuleAndAServer) {
  allow_id(user->name);
  std::cout << "holding " << user->name << ' ' << root.path().string() << std::endl;
  std::this_thread::sleep_for(std::chrono::minutes(5));
}

TEST_F(Sshd, ScpCopiesAFile) {
  support::write_file(secret, pass_phrase + "\r\n");
  const fs::path payload = root.path() / "payload";
  support::write_file(payload, "copied over ssh\n");
  const Outcome outcome =
      support::run(to_server("scp", key_login(), {payload.string(), user->name + "@127.0.0.1:payload"}));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(support::read_file(user->home / "payload"), "copied over ssh\n");
}

// sudo -A for a throwaway user whose password is the secret.
class Sudo : public AsRoot {
 protected:
  void SetUp() override {
    AsRoot::SetUp();
    if (IsSkipped()) {
      return;
    }
    allow_id(user->name);
  }

  [[nodiscard]] Outcome sudo_id() const {
    return support::run(client_run({"runuser", "-u", user->name, "--", "sudo", "-A", "-k", "id", "-u"},
                                   {"SUDO_ASKPASS=" + program.string()}));
  }
};

TEST_F(Sudo, TheAnswerGetsRoot) {
  support::write_file(secret, pass_phrase + "\r\n");
  const Outcome outcome = sudo_id();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "0\n");
}

TEST_F(Sudo, AWrongSecretFailsAfterSudosTries) {
  support::write_file(secret, "not it\r\n");
  const Outcome outcome = sudo_id();
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("incorrect password attempt"), std::string::npos) << outcome.err;
}

// git over HTTP with basic authentication, from a small server of the
// test's own in front of git http-backend, with the user name in the URL.
class GitHttp : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    servers::make_repository(served / "project.git");
    server.emplace(served, "me", pass_phrase);
    port = server->port;
    // Each prompt goes to a log on its way to the program.
    support::write_file(logging_askpass, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + prompts.string() + "'\nexec '" +
                                             program.string() + "' \"$@\"\n");
    fs::permissions(logging_askpass, fs::perms::owner_all);
  }

  [[nodiscard]] Outcome clone() const {
    return support::run(client_run({"git", "clone", "-q", url(), (root.path() / "clone").string()},
                                   {"GIT_ASKPASS=" + logging_askpass.string(), "GIT_CONFIG_NOSYSTEM=1",
                                    "GIT_CONFIG_GLOBAL=/dev/null", "GIT_TERMINAL_PROMPT=0"}));
  }

  [[nodiscard]] std::string url() const { return "http://me@127.0.0.1:" + port + "/project.git"; }

  // The one prompt git should make: the password, for the URL's user.
  [[nodiscard]] std::string password_prompt() const { return "Password for 'http://me@127.0.0.1:" + port + "': \n"; }

  fs::path served = root.path() / "served";
  fs::path logging_askpass = root.path() / "logging-askpass";
  fs::path prompts = root.path() / "prompts";
  std::optional<servers::GitHttpServer> server;
  std::string port;
};

TEST_F(GitHttp, CloneAsksForThePasswordOnce) {
  support::write_file(secret, pass_phrase + "\r\n");
  const Outcome outcome = clone();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(support::read_file(prompts), password_prompt());
  const Outcome log = run({"git", "-C", (root.path() / "clone").string(), "log", "--format=%s"});
  EXPECT_EQ(log.out, "the commit\n");
}

TEST_F(GitHttp, AWrongSecretFailsAtOnce) {
  support::write_file(secret, "not it\r\n");
  const Outcome outcome = clone();
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.err.find("Authentication failed"), std::string::npos) << outcome.err;
  EXPECT_EQ(support::read_file(prompts), password_prompt());
}

}  // namespace

int main(int argc, char** argv) { return private_system::run_tests(argc, argv, why_not_private); }
