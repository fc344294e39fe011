// The program as `cmake --install` lays it out for one user: a directory of
// its own under libexec, the manual and the documents, nothing else; and the
// README's own commands for installing, writing the secret and checking it,
// run as printed, so that the guide can't drift from the program.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "guide.hpp"
#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

std::set<std::string> files_below(const fs::path& directory) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_directory()) {
      files.insert(entry.path().lexically_relative(directory).string());
    }
  }
  return files;
}

TEST(Install, PerUserInstallAnswersFromBesideTheProgram) {
  const support::TempDir root;
  const fs::path prefix = root.path() / "home" / ".local";
  support::Invocation install;
  install.argv = {SECRET_ASKPASS_CMAKE, "--install", SECRET_ASKPASS_BUILD_DIR, "--prefix", prefix.string(), "--strip"};
  const support::Outcome installed = support::run(install);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  // The layout the release archive is checked against too.
  const fs::path source_dir = SECRET_ASKPASS_SOURCE_DIR;
  std::set<std::string> expected;
  std::istringstream layout(support::read_file(source_dir / "release/layout/linux.txt"));
  for (std::string line; std::getline(layout, line);) {
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    const std::string file = line.substr(0, line.find('='));
    const std::string original = line.substr(line.find('=') + 1);
    expected.insert(file);
    if (!original.empty()) {
      EXPECT_EQ(support::read_file(prefix / file), support::read_file(source_dir / original)) << file;
    }
  }
  EXPECT_EQ(files_below(prefix), expected);

  const fs::path program_dir = prefix / "libexec/secret-askpass";
  const fs::path secret = program_dir / responder::secret_name;
  fs::permissions(program_dir, fs::perms::owner_all);
  support::write_file(secret, "p\xC3\xA4ss w\xC3\xB6rd\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);

  support::Invocation ask;
  ask.argv = {(program_dir / responder::program_name).string(), "Enter passphrase for key:"};
  ask.env = support::client_environment();
  ask.working_directory = root.path();
  responder::expect_answer(support::run(ask), "p\xC3\xA4ss w\xC3\xB6rd\n");
}

// Each shell block of the README and each command of the manual has a
// mark that names a block a test runs, and each mark a block, so neither
// document can drift from what is tested; and a manual example is its
// README block, prompts taken off.
TEST(GuideMarks, EveryBlockIsMarkedAndEveryMarkIsATestedBlock) {
  const std::set<std::string> known(guide::marks.begin(), guide::marks.end());
  std::vector<std::string> stray;
  std::set<std::string> marked;
  for (const guide::Block& block : guide::readme_blocks(stray)) {
    if (block.shell == "powershell") {
      continue;
    }
    if (!block.mark) {
      ADD_FAILURE() << "README.md: a block has no mark:\n" << block.text;
      continue;
    }
    EXPECT_TRUE(known.contains(*block.mark)) << "README.md: no test runs the block marked " << *block.mark;
    EXPECT_TRUE(marked.insert(*block.mark).second) << "README.md: two blocks marked " << *block.mark;
  }
  EXPECT_EQ(marked, known);

  for (const guide::Block& block : guide::manual_blocks(stray)) {
    if (!block.mark) {
      ADD_FAILURE() << "the manual: an example has no mark:\n" << block.text;
      continue;
    }
    const std::optional<std::string> printed = guide::readme_block(*block.mark);
    ASSERT_TRUE(printed) << "the manual: no README block is marked " << *block.mark;
    EXPECT_EQ(guide::joined(block.text), guide::joined(*printed)) << "the manual's " << *block.mark;
  }
  EXPECT_EQ(stray, std::vector<std::string>{}) << "marks with no block after them";
}

struct GuideCase {
  std::string_view name;
  std::string_view typed;                   // what the user types at the pass-phrase prompt
  std::optional<std::string_view> written;  // the secret file then, if any
  std::string_view check_output;            // what the README's check then prints
  bool over_an_open_file = false;           // an older secret, readable by all, is there first
};

// A newcomer in a fresh home directory, following the README with bash: the
// build is the one under test, where the README's commands expect it.
class Newcomer : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(checkout / "build");
    fs::create_directory_symlink(SECRET_ASKPASS_BUILD_DIR, checkout / "build/release");
  }

  /// Runs the README's block `name` with bash, as the newcomer would who
  /// pastes it and then types `typed`: bash reads both from one input, so a
  /// block whose own lines would reach a prompt fails here too.
  [[nodiscard]] support::Outcome follow(std::string_view name, std::string_view typed = "",
                                        const fs::path& where = {}) const {
    const std::optional<std::string> block = guide::readme_block(name);
    if (!block) {
      ADD_FAILURE() << "README.md has no code block marked \"README test: " << name << '"';
      return {};
    }
    support::Invocation shell;
    shell.argv = {"bash"};
    const char* path = std::getenv("PATH");
    shell.env = std::vector<std::string>{
        "HOME=" + home.string(), "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "LANG=C.UTF-8"};
    shell.working_directory = where.empty() ? checkout : where;
    shell.input = *block + std::string(typed);
    return support::run(shell);
  }

  support::TempDir root;
  fs::path home = root.path() / "home";
  fs::path checkout = root.path() / "secret-askpass";
  fs::path program_dir = home / ".local/libexec/secret-askpass";
};

class Guide : public Newcomer, public testing::WithParamInterface<GuideCase> {};

// The release archive's block, where a release archive for this machine and
// SHA256SUMS were saved: the archive holds what an install does, below one
// directory.  Unpacked again over that install, it keeps the secret.
TEST_F(Newcomer, UnpacksTheReleaseArchive) {
  utsname system{};
  ASSERT_EQ(::uname(&system), 0);
  const std::string name = "secret-askpass-0.0.0-linux-" + std::string(system.machine);
  const fs::path saved = root.path() / "saved";
  support::Invocation install;
  install.argv = {SECRET_ASKPASS_CMAKE,          "--install", SECRET_ASKPASS_BUILD_DIR, "--prefix",
                  (root.path() / name).string(), "--strip"};
  ASSERT_EQ(support::run(install).status, 0);
  fs::create_directory(saved);
  support::Invocation pack;
  pack.argv = {"tar", "-czf", (saved / (name + ".tar.gz")).string(), "-C", root.path().string(), name};
  ASSERT_EQ(support::run(pack).status, 0);
  support::Invocation sum;
  sum.argv = {"sh", "-c", "sha256sum " + name + ".tar.gz > SHA256SUMS"};
  sum.working_directory = saved;
  ASSERT_EQ(support::run(sum).status, 0);

  const support::Outcome unpacked = follow("release archive", "", saved);
  ASSERT_EQ(unpacked.status, 0) << unpacked.out << unpacked.err;
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms::owner_all);
  support::write_file(program_dir / responder::secret_name, "kept");
  const support::Outcome again = follow("release archive", "", saved);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms::owner_all);

  support::Invocation ask;
  ask.argv = {(program_dir / responder::program_name).string(), "Enter passphrase for key:"};
  ask.env = support::client_environment();
  ask.working_directory = root.path();
  responder::expect_answer(support::run(ask), "kept");
}

TEST_P(Guide, InstallWriteTheSecretAndCheckIt) {
  const GuideCase& guide = GetParam();
  const support::Outcome installed = follow("install");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms::owner_all);

  const fs::path secret = program_dir / responder::secret_name;
  if (guide.over_an_open_file) {
    support::write_file(secret, "older");
    fs::permissions(secret,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  const support::Outcome written = follow("write the secret", guide.typed);
  EXPECT_EQ(written.err, "");
  if (guide.written) {
    ASSERT_TRUE(fs::exists(secret));
    EXPECT_TRUE(support::same_bytes(support::read_file(secret), *guide.written));
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    support::Invocation ask;
    ask.argv = {(program_dir / responder::program_name).string(), "Enter passphrase for key:"};
    ask.env = support::client_environment();
    ask.working_directory = root.path();
    responder::expect_answer(support::run(ask), std::string(*guide.written));
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(secret)));
  }

  const support::Outcome checked = follow("check");
  EXPECT_EQ(checked.out, guide.check_output);
}

// `read` keeps what is typed whole: spaces at either end, a backslash,
// non-ASCII; the check counts bytes.  An empty line and no input at all are
// what the check must not pass, and must tell apart: an empty secret
// approves every confirmation an agent asks for.
const GuideCase guide_cases[] = {
    {"SpacesBackslashAndUtf8Kept", "  p\\\xC3\xA4ss w\xC3\xB6rd  \n", "  p\\\xC3\xA4ss w\xC3\xB6rd  ",
     "status 0\n16\n"},
    {"EmptyLineWritesAnEmptyFileThatTheCheckCatches", "\n", "", "status 0\n0\n"},
    {"NoInputWritesNothingAndTheCheckCatchesIt", "", std::nullopt, "status 1\n0\n"},
    {"AnOlderFileReadableByAllIsClosed", "new\n", "new", "status 0\n3\n", true},
};
INSTANTIATE_TEST_SUITE_P(Readme, Guide, testing::ValuesIn(guide_cases), support::case_name<GuideCase>);

}  // namespace
