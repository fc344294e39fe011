// The blocks for the backup and deployment tools that run a command for
// their secret, or read it on standard input, run as printed against
// Debian's own restic, borg, ansible-vault and gpg: those that use a
// repository or a file, and those that make it and then use it.  The program is
// installed where the README puts it, in a home whose name has a space, so
// that each block's quoting is tried, and the pass phrase has a space and
// letters that aren't ASCII.  Every tool keeps its state in the test's own
// directory; and every command runs in PID and mount namespaces of its own
// where they can be had, so that what a tool leaves running (gpg's
// gpg-agent) ends with it, however the test ends.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "client.hpp"
#include "guide.hpp"
#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace guide::literals;
using support::Outcome;

// Not the pass phrase by one letter only, and that one not ASCII.
std::string wrong_pass_phrase() {
  std::string wrong = client::pass_phrase;
  return wrong.replace(wrong.find("\xC3\xB6"), 2, "o");
}

// How this account makes namespaces of its own, `user` or `root`, as
// misc/privileges answers; or, with a status that isn't 0, why it can't.
const Outcome& namespaces() {
  static const Outcome asked = [] {
    support::Invocation ask;
    ask.argv = {SECRET_ASKPASS_SOURCE_DIR "/misc/privileges", "namespaces"};
    Outcome outcome = support::run(ask);
    outcome.out = outcome.out.substr(0, outcome.out.find('\n'));
    return outcome;
  }();
  return asked;
}

// Whether `program` is in PATH.
bool installed(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const fs::path candidate = fs::path(directory) / program;
    if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

// The command that assigns `askpass`, as the README gives it, which every
// block here takes.
std::string askpass_assignment() {
  const std::optional<std::string> block = guide::readme_block("askpass"_mark);
  if (!block) {
    return "";
  }
  std::istringstream lines(*block);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("askpass=")) {
      return line + "\n";
    }
  }
  return "";
}

// Starts its arguments with an empty /run/user of their own, where gpg
// puts its sockets, after the shell's own argument 0.
constexpr const char* private_run_user =
    "[ ! -d /run/user ] || mount -t tmpfs -o mode=0755 private-run-user /run/user\nexec \"$@\"";

// A reader's home for the tools, with the program installed where the
// README puts it, and their state.
class ToolHome : public testing::Test {
 public:
  /// How a reader's job runs `command`: in the home, with every tool's
  /// state in the test's directory and `env` besides; in namespaces of its
  /// own where there are any, with a private /run/user, where gpg would
  /// otherwise put its sockets, and killed with all it started when the
  /// test's process ends, however it ends.
  [[nodiscard]] support::Invocation job(const std::vector<std::string>& command,
                                        const std::vector<std::string>& env = {}) const {
    std::vector<std::string> variables = {
        "XDG_CONFIG_HOME=" + (state / "config").string(), "XDG_CACHE_HOME=" + (state / "cache").string(),
        "XDG_DATA_HOME=" + (state / "data").string(),     "XDG_STATE_HOME=" + (state / "state").string(),
        "GNUPGHOME=" + (state / "gnupg").string(),        "TMPDIR=" + (state / "tmp").string()};
    variables.insert(variables.end(), env.begin(), env.end());
    support::Invocation how = support::without_terminal(command, home, variables);
    if (namespaces().status == 0) {
      std::vector<std::string> isolated = {"setpriv", "--pdeathsig", "KILL", "--", "unshare"};
      if (namespaces().out == "user") {
        isolated.insert(isolated.end(), {"--user", "--map-root-user"});
      }
      isolated.insert(isolated.end(), {"--mount", "--pid", "--fork", "--kill-child", "--mount-proc", "--", "sh", "-euc",
                                       private_run_user, "sh"});
      how.argv.insert(how.argv.begin(), isolated.begin(), isolated.end());
    }
    return how;
  }

  [[nodiscard]] Outcome run(const std::vector<std::string>& command, const std::vector<std::string>& env = {}) const {
    return support::run(job(command, env));
  }

  /// Every process whose command line names the test's directory, such as
  /// a gpg-agent for the GNUPGHOME there.
  [[nodiscard]] std::vector<std::string> left_running() const {
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      std::string command_line;
      try {
        command_line = support::read_file(entry.path() / "cmdline");
      } catch (const std::exception&) {
        continue;  // ended meanwhile
      }
      std::replace(command_line.begin(), command_line.end(), '\0', ' ');
      if (command_line.find(root.path().string()) != std::string::npos) {
        left.push_back(pid.append(": ").append(command_line));
      }
    }
    return left;
  }

  support::TempDir root;
  fs::path home = root.path() / "build agent";
  fs::path state = root.path() / "state";
  std::string repository_secret = client::pass_phrase;  // what the repository or file was made with

 protected:
  void SetUp() override {
    for (const fs::path& directory : {home / "backup", home / "project", state / "tmp"}) {
      fs::create_directories(directory);
    }
    fs::create_directory(state / "gnupg");
    fs::permissions(state / "gnupg", fs::perms::owner_all);
    support::write_file(home / "project/build.log", "built\n");
    const fs::path program_dir = home / ".local/libexec/secret-askpass";
    support::copy_program_into(program_dir);
    fs::permissions(program_dir, fs::perms::owner_all);
  }
};

// A tool, what it needs made before its blocks can run, and what its
// blocks do when they get the secret.
struct Tool {
  std::string_view name;
  std::vector<guide::Mark> marks;  // run one after another
  std::string_view program;
  std::string_view package;
  bool needs_namespaces = false;      // it leaves a process running
  bool makes_the_repository = false;  // so whatever the file holds is the secret
  bool silent_without_file = false;   // its blocks stop before the tool blames another cause
  void (*prepare)(const ToolHome& test);
  testing::AssertionResult (*done)(const ToolHome& test, const Outcome& outcome);
};

struct SecretCase {
  std::string_view name;
  std::optional<std::string> file;  // the secret file, if any
  bool accepted;
  std::string_view shell;
};

class Tools : public ToolHome, public testing::WithParamInterface<std::tuple<Tool, SecretCase>> {
 protected:
  void SetUp() override {
    const Tool& tool = std::get<Tool>(GetParam());
    if (!installed(tool.program)) {
      GTEST_SKIP() << tool.program << " is not installed (Debian's package " << tool.package << ")";
    }
    if (tool.needs_namespaces && namespaces().status != 0) {
      GTEST_SKIP() << "no namespaces to end gpg-agent with the test in: " << namespaces().err;
    }
    ToolHome::SetUp();
    ASSERT_NO_FATAL_FAILURE(tool.prepare(*this));
  }

  /// Runs the tool's blocks in one script with the case's shell, as a
  /// reader pastes one after the other, after the assignment of `askpass`
  /// that the README gives.
  [[nodiscard]] Outcome follow() const {
    std::string script = askpass_assignment();
    if (script.empty()) {
      ADD_FAILURE() << "README.md's block \"askpass\" assigns no askpass";
      return {};
    }
    for (const guide::Mark mark : std::get<Tool>(GetParam()).marks) {
      const std::optional<std::string> block = guide::readme_block(mark);
      if (!block) {
        ADD_FAILURE() << guide::missing(mark);
        return {};
      }
      script += *block;
    }
    return run({std::string(std::get<SecretCase>(GetParam()).shell), "-c", script});
  }
};

// The pass phrase without a line end, as each tool's own way of taking it
// (a variable, a file) gives it.
const std::string& pass_phrase = client::pass_phrase;

void make_restic_repository(const ToolHome& test) {
  const Outcome made = test.run({"restic", "init", "--repo", (test.home / "backup/restic").string()},
                                {"RESTIC_PASSWORD=" + pass_phrase});
  ASSERT_EQ(made.status, 0) << made.err;
}

testing::AssertionResult restic_done(const ToolHome& test, const Outcome& /*outcome*/) {
  const fs::path snapshots = test.home / "backup/restic/snapshots";
  if (!fs::exists(snapshots)) {
    return testing::AssertionFailure() << "no repository";
  }
  const auto count = std::distance(fs::directory_iterator(snapshots), fs::directory_iterator());
  if (count != 1) {
    return testing::AssertionFailure() << count << " snapshots in the repository";
  }
  return testing::AssertionSuccess();
}

void make_borg_repository(const ToolHome& test) {
  const Outcome made = test.run({"borg", "init", "--encryption", "repokey", (test.home / "backup/borg").string()},
                                {"BORG_PASSPHRASE=" + pass_phrase});
  ASSERT_EQ(made.status, 0) << made.err;
}

testing::AssertionResult borg_done(const ToolHome& test, const Outcome& /*outcome*/) {
  const Outcome listed = test.run({"borg", "list", "--short", (test.home / "backup/borg").string()},
                                  {"BORG_PASSPHRASE=" + test.repository_secret});
  if (listed.status != 0 || std::count(listed.out.begin(), listed.out.end(), '\n') != 1) {
    return testing::AssertionFailure() << "borg list: status " << listed.status << ", archives:\n"
                                       << listed.out << listed.err;
  }
  return testing::AssertionSuccess();
}

constexpr std::string_view vault_text = "deploy_token: 8c1f\n";

void write_clear_vault(const ToolHome& test) { support::write_file(test.home / "secrets.yml", vault_text); }

void make_vault(const ToolHome& test) {
  write_clear_vault(test);
  const fs::path password_file = test.state / "vault-password";
  support::write_file(password_file, pass_phrase);
  const Outcome made =
      test.run({"ansible-vault", "encrypt", "--vault-password-file", password_file.string(), "secrets.yml"});
  ASSERT_EQ(made.status, 0) << made.err;
  fs::remove(password_file);
}

testing::AssertionResult vault_done(const ToolHome& /*test*/, const Outcome& outcome) {
  if (outcome.out != vault_text) {
    return testing::AssertionFailure() << "ansible-vault view wrote:\n" << outcome.out;
  }
  return testing::AssertionSuccess();
}

constexpr std::string_view gpg_text = "registry token 8c1f\n";

void write_clear_gpg_file(const ToolHome& test) { support::write_file(test.home / "secrets.txt", gpg_text); }

void make_gpg_file(const ToolHome& test) {
  write_clear_gpg_file(test);
  const fs::path passphrase_file = test.state / "passphrase";
  support::write_file(passphrase_file, pass_phrase);
  const Outcome made = test.run({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase-file",
                                 passphrase_file.string(), "--symmetric", "secrets.txt"});
  ASSERT_EQ(made.status, 0) << made.err;
  fs::remove(passphrase_file);
  fs::remove(test.home / "secrets.txt");
}

testing::AssertionResult gpg_done(const ToolHome& test, const Outcome& /*outcome*/) {
  const fs::path decrypted = test.home / "secrets.txt";
  if (!fs::exists(test.home / "secrets.txt.gpg")) {
    return testing::AssertionFailure() << "there is no secrets.txt.gpg";
  }
  if (!fs::exists(decrypted)) {
    return testing::AssertionFailure() << "gpg wrote no secrets.txt";
  }
  if (support::read_file(decrypted) != gpg_text) {
    return testing::AssertionFailure() << "gpg wrote another secrets.txt";
  }
  return testing::AssertionSuccess();
}

void nothing_to_make(const ToolHome& /*test*/) {}

const Tool tools[] = {
    {.name = "Restic",
     .marks = {"restic"_mark},
     .program = "restic",
     .package = "restic",
     .prepare = make_restic_repository,
     .done = restic_done},
    {.name = "ResticInit",
     .marks = {"restic init"_mark, "restic"_mark},
     .program = "restic",
     .package = "restic",
     .makes_the_repository = true,
     .prepare = nothing_to_make,
     .done = restic_done},
    {.name = "Borg",
     .marks = {"borg"_mark},
     .program = "borg",
     .package = "borgbackup",
     .prepare = make_borg_repository,
     .done = borg_done},
    {.name = "BorgInit",
     .marks = {"borg init"_mark, "borg"_mark},
     .program = "borg",
     .package = "borgbackup",
     .makes_the_repository = true,
     .prepare = nothing_to_make,
     .done = borg_done},
    {.name = "AnsibleVault",
     .marks = {"ansible-vault"_mark},
     .program = "ansible-vault",
     .package = "ansible-core",
     .prepare = make_vault,
     .done = vault_done},
    {.name = "AnsibleVaultEncrypt",
     .marks = {"ansible-vault encrypt"_mark, "ansible-vault"_mark},
     .program = "ansible-vault",
     .package = "ansible-core",
     .makes_the_repository = true,
     .prepare = write_clear_vault,
     .done = vault_done},
    {.name = "GpgFromAPipe",
     .marks = {"gpg"_mark},
     .program = "gpg",
     .package = "gnupg",
     .needs_namespaces = true,
     .silent_without_file = true,
     .prepare = make_gpg_file,
     .done = gpg_done},
    {.name = "GpgEncrypt",
     .marks = {"gpg encrypt"_mark, "gpg"_mark},
     .program = "gpg",
     .package = "gnupg",
     .needs_namespaces = true,
     .makes_the_repository = true,
     .silent_without_file = true,
     .prepare = write_clear_gpg_file,
     .done = gpg_done},
};

// The pass phrase with a final line end, as an editor saves it, in the
// shells a reader's login shell may be; without one, as the README's own
// block writes it; wrong by one letter (the secret, for blocks that make
// the repository or file); and no file at all, where the program says
// nothing and exits 1, which must never pass for an empty pass phrase.
const SecretCase secret_cases[] = {
    {"LineEndInBash", pass_phrase + "\n", true, "bash"},
    {"LineEndInDash", pass_phrase + "\n", true, "dash"},
    {"NoLineEnd", pass_phrase, true, "bash"},
    {"WrongSecret", wrong_pass_phrase() + "\n", false, "bash"},
    {"NoFileIsRefused", std::nullopt, false, "bash"},
};

TEST_P(Tools, BlockAsPrinted) {
  const auto& [tool, secret] = GetParam();
  if (secret.file) {
    const fs::path file = home / ".local/libexec/secret-askpass" / responder::secret_name;
    support::write_file(file, *secret.file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  }
  if (tool.makes_the_repository && secret.file) {
    repository_secret = secret.file->substr(0, secret.file->find_last_not_of('\n') + 1);
  }
  const Outcome outcome = follow();
  if (secret.accepted || (tool.makes_the_repository && secret.file)) {
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_TRUE(tool.done(*this, outcome));
  } else {
    EXPECT_NE(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_FALSE(tool.done(*this, outcome)) << outcome.out << outcome.err;
  }
  if (tool.silent_without_file && !secret.file) {
    EXPECT_EQ(outcome.err, "") << "the tool ran without the secret";
  }
  EXPECT_EQ(left_running(), std::vector<std::string>{}) << "still running after the block";
}

INSTANTIATE_TEST_SUITE_P(Readme, Tools, testing::Combine(testing::ValuesIn(tools), testing::ValuesIn(secret_cases)),
                         [](const testing::TestParamInfo<Tools::ParamType>& info) {
                           return std::string(std::get<Tool>(info.param).name) + "_" +
                                  std::string(std::get<SecretCase>(info.param).name);
                         });

// Whether a gpg-agent of the test's own runs, within `limit`.
bool agent_runs_within(const ToolHome& test, std::chrono::seconds limit, bool running) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const std::vector<std::string> left = test.left_running();
    const bool runs = std::any_of(left.begin(), left.end(),
                                  [](const std::string& line) { return line.find("gpg-agent") != std::string::npos; });
    if (runs == running || std::chrono::steady_clock::now() > deadline) {
      return runs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// A test killed while the gpg-agent that its job started runs, by a signal
// it can't catch: the agent ends with it, not when the job's time is up.
TEST_F(ToolHome, GpgAgentEndsWithAKilledTest) {
  if (!installed("gpg-connect-agent")) {
    GTEST_SKIP() << "gpg-connect-agent is not installed (Debian's package gnupg)";
  }
  if (namespaces().status != 0) {
    GTEST_SKIP() << "no namespaces to end gpg-agent with the test in: " << namespaces().err;
  }
  const support::Invocation how = job({"sh", "-c", "gpg-connect-agent /bye && exec sleep 50"});
  const pid_t killed_test = ::fork();
  ASSERT_GE(killed_test, 0);
  if (killed_test == 0) {
    static_cast<void>(support::run(how));
    ::_exit(0);
  }
  const bool started = agent_runs_within(*this, std::chrono::seconds(60), true);
  ::kill(killed_test, SIGKILL);
  ::waitpid(killed_test, nullptr, 0);
  ASSERT_TRUE(started) << "no gpg-agent started";
  EXPECT_FALSE(agent_runs_within(*this, std::chrono::seconds(10), false)) << testing::PrintToString(left_running());
}

}  // namespace
