// The blocks for the clients, of the README and the guides, run as printed
// by a reader: a throwaway user with the program installed under
// ~/.local, a key with the secret for its pass phrase, and no terminal,
// against servers of the test's own in a private system
// (private_system.hpp), where
// build.example.com and example.com are its loopback: sshd on port 22 with
// the accounts `build` and `me`, whose password is the secret too, a git
// repository in /srv/git, an HTTP git server, and a sudo rule.  Each block
// runs with bash and with dash, in one shell with the blocks the reader
// ran before it; what the test then types or runs is its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client.hpp"
#include "guide.hpp"
#include "private_system.hpp"
#include "servers.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using client::pass_phrase;
using namespace guide::literals;
using servers::run;
using servers::ThrowawayUser;
using support::Outcome;

// Why the tests can't run here; set by main when it finds no private
// system to run in.
std::string why_not_private;

// What the remote shell is given to run once ssh has logged in.
constexpr std::string_view who_am_i = "echo logged in as $(id -un)\n";

class Reader : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!private_system::inside()) {
      GTEST_SKIP() << why_not_private;
    }
    reader.emplace(pass_phrase, root.path() / "reader");
    build.emplace(pass_phrase, root.path() / "build", "build");
    me.emplace(pass_phrase, root.path() / "me", "me");

    const fs::path program_dir = home() / ".local/libexec/secret-askpass";
    support::copy_program_into(program_dir);
    support::write_file(program_dir / "ssh_askpass.secret", pass_phrase + "\n");
    fs::create_directory(home() / ".ssh");
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", pass_phrase, "-f", key().string()}).status, 0);
    give_to_reader();

    sshd_server.emplace(root.path(), 22, support::read_file(key().string() + ".pub"));
  }

  [[nodiscard]] fs::path home() const { return reader->home; }
  [[nodiscard]] fs::path key() const { return home() / ".ssh/id_ed25519"; }

  // What the reader made, and what the test lays out for them, is theirs.
  void give_to_reader() const { ASSERT_EQ(run({"chown", "-R", reader->name + ":", home().string()}).status, 0); }

  // The host key, known as the block for it would have added it.
  void know_the_host() const {
    support::write_file(home() / ".ssh/known_hosts", "build.example.com " + sshd_server->host_public_key);
    give_to_reader();
  }

  /// Runs the blocks marked `marks` one after the other in one shell, as
  /// the reader, then `then` (the test's own commands), with `typed` for
  /// standard input; each `replaced` pair puts a name of the test's own in
  /// place of one that a reader replaces too.
  [[nodiscard]] Outcome follow(std::initializer_list<guide::Mark> marks, std::string_view then = "",
                               std::string_view typed = "",
                               const std::vector<std::pair<std::string, std::string>>& replaced = {}) const {
    std::string script;
    for (const guide::Mark mark : marks) {
      const std::optional<std::string> block = guide::readme_block(mark);
      if (!block) {
        ADD_FAILURE() << guide::missing(mark);
        return {};
      }
      script += *block;
    }
    for (const auto& [printed, ours] : replaced) {
      const std::size_t at = script.find(printed);
      if (at == std::string::npos) {
        ADD_FAILURE() << "the blocks have no " << printed;
        return {};
      }
      script.replace(at, printed.size(), ours);
    }
    script += then;
    return as_reader({GetParam(), "-c", script}, typed);
  }

  /// Runs `command` as the reader in their home, without a terminal and for
  /// a minute at most: a client that has no answer may ask forever.
  [[nodiscard]] Outcome as_reader(const std::vector<std::string>& command, std::string_view typed = "") const {
    support::Invocation how =
        support::without_terminal(command, home(), {"USER=" + reader->name, "LOGNAME=" + reader->name});
    how.argv.insert(how.argv.begin(), {"runuser", "-u", reader->name, "--"});
    how.input = typed;
    return support::run(how);
  }

  support::TempDir root;
  std::optional<ThrowawayUser> reader;
  std::optional<ThrowawayUser> build;
  std::optional<ThrowawayUser> me;
  std::optional<servers::SshServer> sshd_server;
};

// The fingerprint of the key in `public_key`, as ssh-keygen -l shows it.
std::string fingerprint(const std::string& public_key, const fs::path& scratch) {
  support::write_file(scratch, public_key);
  const Outcome listed = run({"ssh-keygen", "-lf", scratch.string()});
  return listed.out.substr(0, listed.out.find(' ', listed.out.find(' ') + 1));
}

// With OpenSSH 8.4's variable, and the older way; the agent lists the key.
TEST_P(Reader, StartsAnAgentAndLoadsTheKey) {
  const std::string key_fingerprint = fingerprint(support::read_file(key().string() + ".pub"), root.path() / "scratch");
  for (const guide::Mark block : {"ssh-add"_mark, "ssh-add before 8.4"_mark}) {
    SCOPED_TRACE(block.name);
    const Outcome outcome =
        follow({"askpass"_mark, "start an agent"_mark, block}, "ssh-add -l\nssh-agent -k > /dev/null\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(key_fingerprint), std::string::npos) << outcome.out;
  }
}

// The copy's block writes the password typed at its prompt, beside the
// copy alone, and checks it: the length, then the modes.
TEST_P(Reader, MakesASecondCopyForSudo) {
  const fs::path first_secret = home() / ".local/libexec/secret-askpass/ssh_askpass.secret";
  const std::string first = support::read_file(first_secret);
  const Outcome copied = follow({"second copy"_mark}, "", pass_phrase + "\n");
  ASSERT_EQ(copied.status, 0) << copied.err;
  const fs::path copy_dir = home() / ".local/libexec/sudo-askpass";
  EXPECT_EQ(fs::status(copy_dir).permissions(), fs::perms::owner_all);
  EXPECT_EQ(copied.out, "\n" + std::to_string(pass_phrase.size()) + "\n700 " + copy_dir.string() + "\n600 " +
                            (copy_dir / "ssh_askpass.secret").string() + "\n");
  EXPECT_EQ(support::read_file(copy_dir / "ssh_askpass.secret"), pass_phrase);
  EXPECT_EQ(support::read_file(first_secret), first);

  servers::allow(reader->name, "/usr/bin/true");
  const Outcome outcome = follow({"sudo"_mark});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

// Two log-ins, each a login shell that reads ~/.profile: the first starts
// the agent and loads the key, the second finds both.  Only one agent runs.
TEST_P(Reader, LoadsTheKeyAtLogIn) {
  const Outcome added = follow({"keys at log-in"_mark});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string key_fingerprint = fingerprint(support::read_file(key().string() + ".pub"), root.path() / "scratch");
  for (int log_in = 1; log_in <= 2; ++log_in) {
    SCOPED_TRACE("log-in " + std::to_string(log_in));
    const Outcome listed = as_reader({GetParam(), "-l", "-c", "ssh-add -l"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(key_fingerprint), std::string::npos) << listed.out;
    EXPECT_EQ(run({"pgrep", "-c", "-u", reader->name, "-x", "ssh-agent"}).out, "1\n");
  }
}

// Whether the process `pid` ends, or is left a zombie, within ten seconds:
// here the test is the first process, which reaps no orphan.
bool ends_soon(const std::string& pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string fields;
    if (!std::getline(stat, fields) || fields.substr(fields.rfind(") ") + 2, 1) == "Z") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The removal ends the agents that hold the key: the one the log-in lines
// started, its socket with it, and the one the reader's shell started, and
// nothing else: an agent the reader started another way keeps running,
// with its key.
TEST_P(Reader, RemoveEndsTheAgentsItStarted) {
  const Outcome added = follow({"keys at log-in"_mark});
  ASSERT_EQ(added.status, 0) << added.err;
  const Outcome logged_in = as_reader({GetParam(), "-l", "-c", "ssh-add -l"});
  ASSERT_EQ(logged_in.status, 0) << logged_in.err;
  const Outcome log_in_agent = run({"pgrep", "-u", reader->name, "-x", "ssh-agent"});
  ASSERT_EQ(log_in_agent.status, 0) << "no agent after the log-in";
  const std::string log_in_pid = log_in_agent.out.substr(0, log_in_agent.out.find('\n'));

  const std::string other_socket = (home() / "other.sock").string();
  const std::string load_other = "SSH_AUTH_SOCK=" + other_socket +
                                 " SSH_ASKPASS=" + (home() / ".local/libexec/secret-askpass/secret-askpass").string() +
                                 " SSH_ASKPASS_REQUIRE=force ssh-add -q " + key().string();
  ASSERT_EQ(as_reader({"ssh-agent", "-a", other_socket}).status, 0);
  ASSERT_EQ(as_reader({"sh", "-c", load_other}).status, 0);
  const Outcome other_agent = run({"pgrep", "-u", reader->name, "-n", "-x", "ssh-agent"});
  ASSERT_EQ(other_agent.status, 0);
  const std::string other_pid = other_agent.out.substr(0, other_agent.out.find('\n'));

  // What the shell's own agent is, before the removal ends it.
  const Outcome removed = follow({"askpass"_mark, "start an agent"_mark, "ssh-add"_mark, "remove"_mark},
                                 "echo \"agent ${SSH_AGENT_PID-none}\"\n");
  EXPECT_EQ(removed.status, 0) << removed.err;
  // ssh-add's line for the key is all the blocks say.
  EXPECT_EQ(removed.err.substr(removed.err.find('\n') + 1), "") << removed.err;
  // The agent's start says its number; its end unsets it.
  EXPECT_TRUE(removed.out.starts_with("Agent pid ") && removed.out.ends_with("\nagent none\n")) << removed.out;
  EXPECT_TRUE(ends_soon(log_in_pid)) << "the agent of the log-in still runs";
  // The shell's own agent, by elimination.
  const Outcome agents = run({"pgrep", "-u", reader->name, "-x", "ssh-agent"});
  std::istringstream pids(agents.out);
  for (std::string pid; std::getline(pids, pid);) {
    EXPECT_TRUE(pid == other_pid || ends_soon(pid)) << "agent " << pid << " still runs";
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / ".ssh/agent.sock")));

  const std::string key_fingerprint = fingerprint(support::read_file(key().string() + ".pub"), root.path() / "scratch");
  const Outcome listed = as_reader({"sh", "-c", "SSH_AUTH_SOCK=" + other_socket + " ssh-add -l"});
  EXPECT_NE(listed.out.find(key_fingerprint), std::string::npos) << "the reader's other agent lost the key:\n"
                                                                 << listed.out << listed.err;
}

struct Login {
  const char* name;
  bool with_key;  // the key's pass phrase, or else the password
};

// The host key fetched, its fingerprint shown and compared, added, and a
// login with the key or the password.
TEST_P(Reader, AddsTheHostKeyAndLogsIn) {
  for (const Login& login : {Login{"key", true}, Login{"password", false}}) {
    SCOPED_TRACE(login.name);
    if (!login.with_key) {
      fs::remove(key());
      fs::remove(home() / ".ssh/known_hosts");
    }
    const Outcome outcome =
        follow({"askpass"_mark, "start an agent"_mark, "fetch the host key"_mark, "known hosts and log in"_mark}, "",
               who_am_i);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(
        outcome.out.find(fingerprint(sshd_server->host_public_key, root.path() / "scratch") + " build.example.com"),
        std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("logged in as build\n"), std::string::npos) << outcome.out << outcome.err;
  }
}

TEST_P(Reader, TrustsANewHostKey) {
  const Outcome outcome = follow({"askpass"_mark, "start an agent"_mark, "accept-new"_mark}, "", who_am_i);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("logged in as build\n"), std::string::npos) << outcome.out << outcome.err;
  EXPECT_NE(support::read_file(home() / ".ssh/known_hosts").find(sshd_server->host_public_key.substr(0, 80)),
            std::string::npos);
}

TEST_P(Reader, CopiesWithScpAndSftp) {
  know_the_host();
  for (const guide::Mark block : {"scp"_mark, "sftp"_mark}) {
    SCOPED_TRACE(block.name);
    support::write_file(home() / "build.log", "sent with " + std::string(block.name) + "\n");
    give_to_reader();
    const Outcome outcome = follow({"askpass"_mark, "start an agent"_mark, block});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(support::read_file(build->home / "build.log"), "sent with " + std::string(block.name) + "\n");
  }
}

// A commit made on the server after the clone, for a later fetch to bring.
void commit_later(const fs::path& bare) {
  const fs::path work = bare.parent_path() / "later";
  ASSERT_EQ(run({"git", "clone", "-q", bare.string(), work.string()}).status, 0);
  servers::commit(work, "the later commit");
  ASSERT_EQ(run({"git", "-C", work.string(), "push", "-q", "origin", "HEAD"}).status, 0);
}

// The clone's later fetch, with nothing in the environment for it: what
// the clone keeps must answer.
constexpr std::string_view fetch_later = "git -C project fetch -q && git -C project log -1 --format=%s FETCH_HEAD";

TEST_P(Reader, ClonesOverHttpAndFetchesLater) {
  const fs::path served = root.path() / "served";
  servers::make_repository(served / "project.git");
  const servers::GitHttpServer server(served, "me", pass_phrase);

  const Outcome cloned = follow({"askpass"_mark, "start an agent"_mark, "git over HTTPS"_mark}, "", "",
                                {{"https://me@example.com/", "http://me@example.com:" + server.port + "/"}});
  ASSERT_EQ(cloned.status, 0) << cloned.err;
  commit_later(served / "project.git");
  const Outcome fetched = as_reader({"sh", "-c", std::string(fetch_later)});
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, "the later commit\n");
}

TEST_P(Reader, ClonesOverSshAndFetchesLater) {
  know_the_host();
  const fs::path bare = "/srv/git/project.git";
  servers::make_repository(bare);
  ASSERT_EQ(run({"chown", "-R", "me:", bare.string()}).status, 0);

  const Outcome cloned = follow({"askpass"_mark, "start an agent"_mark, "git over ssh"_mark});
  ASSERT_EQ(cloned.status, 0) << cloned.err;
  // git works in a repository of another owner only when told it's safe.
  ASSERT_EQ(run({"chown", "-R", "root:", bare.string()}).status, 0);
  commit_later(bare);
  ASSERT_EQ(run({"chown", "-R", "me:", bare.string()}).status, 0);
  const Outcome fetched = as_reader({"sh", "-c", std::string(fetch_later)});
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, "the later commit\n");
}

INSTANTIATE_TEST_SUITE_P(Shells, Reader, testing::Values("bash", "dash"));

}  // namespace

int main(int argc, char** argv) { return private_system::run_tests(argc, argv, why_not_private); }
