// Real clients ask the copied program for their pass phrase: OpenSSH's
// ssh-add through a private agent, and git's credential prompt.  Each runs
// without a terminal and under a timeout: a client given a wrong answer may
// ask again forever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client.hpp"
#include "named_case.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using client::Client;
using client::pass_phrase;
using support::Invocation;
using support::Outcome;

// Makes a new key locked with pass_phrase for each test, so that ssh-add can load it only by
// getting that phrase from the copied program.
class SshAdd : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    Invocation keygen;
    keygen.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", pass_phrase, "-C", "askpass-test", "-f", key.string()};
    const Outcome made = support::run(keygen);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // Adds the key to a private agent, then lists what the agent holds.
  [[nodiscard]] Outcome add_key() const {
    // ssh-agent runs the shell with its socket in the environment and ends with it. The second
    // "sh" is the script's $0, which makes the key's path $1. The last echo succeeds whatever
    // ssh-add did, so the statuses to judge by are the printed add= and list= lines, not the
    // shell's own.
    return support::run(client_run(
        {"ssh-agent", "sh", "-c", R"(ssh-add "$1"; echo "add=$?"; ssh-add -l; echo "list=$?")", "sh", key.string()},
        {"SSH_ASKPASS=" + program.string(), "SSH_ASKPASS_REQUIRE=force"}));
  }

  fs::path key = root.path() / "id_ed25519";
};

struct SecretForm {
  const char* name;
  std::string content;
};

// The key's pass phrase is the same for all three, so a line end in the file must not become part
// of the phrase that ssh-add tries.
const SecretForm secret_forms[] = {
    {"no_line_end", pass_phrase},
    {"lf", pass_phrase + "\n"},
    {"crlf", pass_phrase + "\r\n"},
};

class SshAddWithSecret : public SshAdd, public testing::WithParamInterface<SecretForm> {};

TEST_P(SshAddWithSecret, AddsTheKey) {
  support::write_file(secret, GetParam().content);
  const Outcome outcome = add_key();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("add=0\n"), std::string::npos) << outcome.out << outcome.err;
  // The listing shows the key's comment and type; with list=0 right after it, this key is the last
  // one listed.
  EXPECT_NE(outcome.out.find("askpass-test (ED25519)\nlist=0\n"), std::string::npos) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Forms, SshAddWithSecret, testing::ValuesIn(secret_forms), support::case_name<SecretForm>);

TEST_F(SshAdd, AddsNothingWhenTheSecretIsAbsent) {
  const Outcome outcome = add_key();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // ssh-add -l exits with 1 when the agent holds no keys, hence list=1.
  EXPECT_EQ(outcome.out, "add=1\nThe agent has no identities.\nlist=1\n");
}

class GitCredential : public Client {
 protected:
  // Gives git a protocol and a host but no account, so it has to ask for both username and
  // password, each through GIT_ASKPASS. The config variables keep the machine's own credential
  // helpers from answering first, and the blank line ends the description.
  [[nodiscard]] Outcome fill() const {
    Invocation how =
        client_run({"git", "credential", "fill"}, {"GIT_ASKPASS=" + program.string(), "GIT_CONFIG_NOSYSTEM=1",
                                                   "GIT_CONFIG_GLOBAL=/dev/null", "GIT_TERMINAL_PROMPT=0"});
    how.input = "protocol=https\nhost=example.com\n\n";
    return support::run(how);
  }
};

TEST_F(GitCredential, AnswersUsernameAndPassword) {
  support::write_file(secret, pass_phrase + "\r\n");
  const Outcome outcome = fill();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "protocol=https\nhost=example.com\nusername=" + pass_phrase + "\npassword=" + pass_phrase + "\n");
}

TEST_F(GitCredential, FailsWhenTheSecretIsAbsent) {
  const Outcome outcome = fill();
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  // Git asks for the username first, so that is the prompt its error names.
  EXPECT_NE(outcome.err.find("could not read Username"), std::string::npos) << outcome.err;
}

}  // namespace
