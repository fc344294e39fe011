// The README's block for writing the secret, used as a person uses it: at a
// real terminal (tmux), in an interactive shell that keeps a history file,
// pasted as a terminal pastes it (bracketed when the shell asks for it) and
// followed by the keys the README tells the person to press.  Whatever the
// shell and however it takes a paste, the pass phrase must reach the file
// and nothing else: not the screen, not the history, not a variable of the
// shell.  tmux's server would outlive a killed test, so the test runs in a
// private system (private_system.hpp), whose end ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client.hpp"
#include "guide.hpp"
#include "named_case.hpp"
#include "private_system.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace guide::literals;

// Why the tests can't run here; set by main when it finds no private
// system to run in.
std::string why_not_private;

// The shell's prompt, set for every shell alike so that the test sees when
// the shell waits for a command.
constexpr std::string_view prompt = "tg$";

struct TerminalCase {
  std::string_view name;
  std::vector<std::string> shell;  // the interactive shell, as started
  std::string_view settings;       // bash's inputrc, or zsh's .zshrc
  bool final_line_end;             // the paste ends with the block's LF
  bool keeps_history;              // the shell writes a history file
};

// The lines of `screen`, without the blank ones.
std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream text(screen);
  for (std::string line; std::getline(text, line);) {
    if (line.find_first_not_of(' ') != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

class Terminal : public testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    if (!private_system::inside()) {
      GTEST_SKIP() << why_not_private;
    }
    if (const std::optional<std::string> missing = support::missing_capability({"tmux", "-V"})) {
      GTEST_SKIP() << "tmux: " << *missing;
    }
    support::copy_program_into(program_dir);
    fs::permissions(program_dir, fs::perms::owner_all);
    support::write_file(settings, GetParam().settings);
  }

  /// Runs tmux's command `arguments` against the test's own server.
  [[nodiscard]] support::Outcome tmux(std::vector<std::string> arguments) const {
    support::Invocation how;
    how.argv = {"tmux", "-S", (root.path() / "tmux").string(), "-f", "/dev/null"};
    how.argv.insert(how.argv.end(), arguments.begin(), arguments.end());
    return support::run(how);
  }

  /// Starts the case's shell in a terminal of tmux's.
  void start_shell() const {
    std::vector<std::string> command = {"new-session",
                                        "-d",
                                        "-x",
                                        "160",
                                        "-y",
                                        "50",
                                        "env",
                                        "-i",
                                        "HOME=" + home.string(),
                                        "PATH=/usr/bin:/bin",
                                        "TERM=screen",
                                        "LANG=C.UTF-8",
                                        "PS1=" + std::string(prompt) + " ",
                                        "HISTFILE=" + history.string(),
                                        "INPUTRC=" + settings.string(),
                                        "ZDOTDIR=" + root.path().string()};
    command.insert(command.end(), GetParam().shell.begin(), GetParam().shell.end());
    const support::Outcome started = tmux(command);
    ASSERT_EQ(started.status, 0) << started.err;
  }

  /// The whole of the terminal's text, its scrolled-off lines too.
  [[nodiscard]] std::string screen() const { return tmux({"capture-pane", "-p", "-J", "-S", "-"}).out; }

  /// The screen with the pass phrase hidden, for a failure to show.
  [[nodiscard]] std::string shown(std::string screen_text) const {
    for (const std::string& word : pass_phrase_words) {
      for (std::size_t at = screen_text.find(word); at != std::string::npos; at = screen_text.find(word)) {
        screen_text.replace(at, word.size(), "<pass phrase>");
      }
    }
    return screen_text;
  }

  /// Waits, twenty seconds at most, until the screen's lines that aren't
  /// blank satisfy `ready`; false, with a failure that names `what`, if
  /// they never do.
  bool wait_for(const std::string& what, const std::function<bool(const std::vector<std::string>&)>& ready) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = screen();
      if (ready(lines_of(text))) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "waited 20 s for " << what << "; the screen:\n" << shown(text);
    return false;
  }

  /// Waits for the last line to start with `start`.
  [[nodiscard]] bool waiting_at(const std::string& what, std::string_view start) const {
    return wait_for(what, [start](const std::vector<std::string>& lines) {
      return !lines.empty() && lines.back().starts_with(start);
    });
  }

  /// Waits for the shell's prompt to show for the `count`th time.
  [[nodiscard]] bool prompted(std::size_t count) const {
    return wait_for(
        "prompt " + std::to_string(count) + " of the shell", [count](const std::vector<std::string>& lines) {
          return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                   return line.starts_with(prompt);
                 })) >= count;
        });
  }

  /// Whether the block's prompt shows now or within a second and a half.
  [[nodiscard]] bool asked_soon() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    do {
      const std::vector<std::string> lines = lines_of(screen());
      if (!lines.empty() && lines.back().starts_with("Pass phrase:")) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  void type(const std::string& text) const { ASSERT_EQ(tmux({"send-keys", "-l", text}).status, 0); }
  void press_enter() const { ASSERT_EQ(tmux({"send-keys", "Enter"}).status, 0); }

  /// Types `command` and waits, twenty seconds at most, for the shell to
  /// end: with it goes tmux's session.
  void end_shell_with(const std::string& command) const {
    type(command);
    press_enter();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tmux({"has-session"}).status == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the shell did not end:\n" << shown(screen());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  /// Starts the shell and pastes the README's block for the secret into
  /// it; then, as the README says, presses Enter if the shell waits, and
  /// waits for the block's prompt.
  void paste_the_block() const {
    std::optional<std::string> block = guide::readme_block("write the secret"_mark);
    ASSERT_TRUE(block) << guide::missing("write the secret"_mark);
    if (!GetParam().final_line_end) {
      block->pop_back();
    }
    const fs::path pasted = root.path() / "pasted";
    support::write_file(pasted, *block);
    start_shell();
    ASSERT_TRUE(waiting_at("the shell's prompt", prompt));
    ASSERT_EQ(tmux({"load-buffer", pasted.string()}).status, 0);
    ASSERT_EQ(tmux({"paste-buffer", "-p"}).status, 0);
    if (!asked_soon()) {
      press_enter();
    }
    ASSERT_TRUE(waiting_at("the block's prompt", "Pass phrase:"));
  }

  support::TempDir root;
  fs::path home = root.path() / "home";
  fs::path program_dir = home / ".local/libexec/secret-askpass";
  fs::path history = root.path() / "history";
  fs::path settings = root.path() / (GetParam().shell.front() == "zsh" ? ".zshrc" : "inputrc");
  std::vector<std::string> pass_phrase_words = {client::random_word(12), client::random_word(12)};
};

TEST_P(Terminal, PastedBlockWritesThePassPhraseAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(paste_the_block());
  const std::string pass_phrase = pass_phrase_words[0] + " " + pass_phrase_words[1];
  type(pass_phrase);
  press_enter();
  ASSERT_TRUE(waiting_at("the shell's prompt", prompt));
  // Prints `env-0` unless the environment holds `secret`, and
  // `secret-2-set` only if the shell does.
  type(R"sh(echo "env-$(printenv secret | wc -c)" "${secret+secret-$((1+1))-set}" end-$((6*7)))sh");
  press_enter();
  ASSERT_TRUE(wait_for("the variables' check", [](const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with("end-42"); });
  }));
  const std::string text = screen();
  end_shell_with("exit");  // which writes the history

  for (const std::string& word : pass_phrase_words) {
    EXPECT_EQ(text.find(word), std::string::npos) << "the pass phrase is on the screen:\n" << shown(text);
    if (GetParam().keeps_history) {
      ASSERT_TRUE(fs::exists(history)) << "the shell wrote no history";
      EXPECT_EQ(support::read_file(history).find(word), std::string::npos) << "the pass phrase is in the history";
    }
  }
  EXPECT_EQ(text.find("secret-2-set"), std::string::npos) << "the shell keeps the variable secret";
  EXPECT_NE(text.find("env-0 "), std::string::npos) << "the environment holds secret:\n" << shown(text);
  const fs::path secret = program_dir / "ssh_askpass.secret";
  ASSERT_TRUE(fs::exists(secret)) << shown(text);
  EXPECT_TRUE(support::same_bytes(support::read_file(secret), pass_phrase));
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Ctrl-D at the block's prompt leaves it without writing, and the shell's
// prompt that follows starts a line of its own.
TEST_P(Terminal, CtrlDAtThePromptWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(paste_the_block());
  ASSERT_EQ(tmux({"send-keys", "C-d"}).status, 0);
  ASSERT_TRUE(wait_for("the shell's prompt after the block", [](const std::vector<std::string>& lines) {
    return !lines.empty() && lines.back().find(prompt) != std::string::npos;
  }));
  const std::string text = screen();
  end_shell_with("exit");

  std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 2U);
  lines.erase(lines.begin(), lines.end() - 2);
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Pass phrase:", std::string(prompt)})) << text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(program_dir / "ssh_askpass.secret")));
}

const std::vector<std::string> bash = {"bash", "--norc", "-i"};
const std::vector<std::string> zsh = {"zsh", "-i"};
const std::vector<std::string> dash = {"dash", "-i"};
constexpr std::string_view bash_bracketed = "set enable-bracketed-paste on\n";
constexpr std::string_view bash_plain = "set enable-bracketed-paste off\n";
constexpr std::string_view zsh_bracketed = "PS1='tg$ '\nSAVEHIST=100\nHISTSIZE=100\n";
constexpr std::string_view zsh_plain = "PS1='tg$ '\nSAVEHIST=100\nHISTSIZE=100\nunset zle_bracketed_paste\n";

// bash since 5.1 and zsh since 5.1 ask the terminal to bracket a paste,
// and then wait for Enter; without it, a paste that ends with a line end
// runs at once.  dash takes no paste apart from typing.
const TerminalCase terminal_cases[] = {
    {"BashBracketed", bash, bash_bracketed, true, true},
    {"BashBracketedWithoutFinalLineEnd", bash, bash_bracketed, false, true},
    {"BashPlain", bash, bash_plain, true, true},
    {"BashPlainWithoutFinalLineEnd", bash, bash_plain, false, true},
    {"ZshBracketed", zsh, zsh_bracketed, true, true},
    {"ZshPlain", zsh, zsh_plain, true, true},
    {"Dash", dash, "", true, false},
    {"DashWithoutFinalLineEnd", dash, "", false, false},
};
INSTANTIATE_TEST_SUITE_P(Readme, Terminal, testing::ValuesIn(terminal_cases), support::case_name<TerminalCase>);

class TypedTooEarly : public Terminal {};

// The way out that the README's troubleshooting gives a person who typed
// the pass phrase at the shell's prompt: Ctrl-C before Enter; after it,
// `kill -9 $$`, which ends the shell before it writes its history.
TEST_P(TypedTooEarly, TheWayOutKeepsItOutOfTheHistory) {
  start_shell();
  ASSERT_TRUE(prompted(1));
  type("true before");
  press_enter();
  ASSERT_TRUE(prompted(2));
  type(pass_phrase_words[0] + " " + pass_phrase_words[1]);
  ASSERT_EQ(tmux({"send-keys", "C-c"}).status, 0);
  ASSERT_TRUE(prompted(3));
  type(pass_phrase_words[0]);
  press_enter();
  ASSERT_TRUE(prompted(4));
  end_shell_with("kill -9 $$");
  const std::string kept = fs::exists(history) ? support::read_file(history) : "";
  for (const std::string& word : pass_phrase_words) {
    EXPECT_EQ(kept.find(word), std::string::npos) << "the pass phrase is in the history";
  }
}

// The shells that keep a history file.
const TerminalCase typed_too_early_cases[] = {
    {"Bash", bash, bash_bracketed, true, true},
    {"Zsh", zsh, zsh_bracketed, true, true},
};
INSTANTIATE_TEST_SUITE_P(Readme, TypedTooEarly, testing::ValuesIn(typed_too_early_cases),
                         support::case_name<TerminalCase>);

}  // namespace

int main(int argc, char** argv) { return private_system::run_tests(argc, argv, why_not_private); }
