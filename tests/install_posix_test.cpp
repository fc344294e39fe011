// The program as `cmake --install` lays it out for one user: a directory of
// its own under libexec, the manual, the documents and the file that names
// the version, nothing else; and the README's own commands for installing,
// writing the secret, checking it, opening the manual, upgrading and
// removing, run as printed, so that the guide can't drift from the program.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "guide.hpp"
#include "named_case.hpp"
#include "responder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace guide::literals;

std::set<std::string> files_below(const fs::path& directory) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_directory()) {
      files.insert(entry.path().lexically_relative(directory).string());
    }
  }
  return files;
}

// What the version file of a build of the source tree says: the version
// misc/version names, the commit git does, and that ./package didn't build
// it.
std::string version_text() {
  const fs::path source_dir = SECRET_ASKPASS_SOURCE_DIR;
  support::Invocation version;
  version.argv = {(source_dir / "misc/version").string()};
  const support::Outcome named = support::run(version);
  support::Invocation commit;
  commit.argv = {"git", "-C", source_dir.string(), "rev-parse", "HEAD"};
  const support::Outcome head = support::run(commit);
  if (named.status != 0 || head.status != 0) {
    ADD_FAILURE() << "no version here: " << named.err << head.err;
    return {};
  }
  const bool dirty = named.out.ends_with(".dirty\n");
  return "secret-askpass " + named.out + "commit " + head.out.substr(0, head.out.find('\n')) +
         (dirty ? ", with uncommitted changes\n" : "\n") + "built locally, not by ./package\n";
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
  std::istringstream layout(support::read_file(source_dir / "release/data/layout/linux.txt"));
  for (std::string line; std::getline(layout, line);) {
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    const std::string file = line.substr(0, line.find('='));
    const std::string original = line.substr(line.find('=') + 1);
    expected.insert(file);
    if (original == "(version)") {
      EXPECT_EQ(support::read_file(prefix / file), version_text()) << file;
    } else if (!original.empty()) {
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

struct GuideCase {
  std::string_view name;
  std::string_view typed;                   // what the user types at the pass-phrase prompt
  std::optional<std::string_view> written;  // the secret file then, if any
  std::string_view check_output;            // what the README's check then prints, DIR for the directory
  bool over_an_open_file = false;           // an older secret, readable by all, is there first
};

// The shells the README's blocks run with, as a reader's login shell may be.
constexpr std::array<std::string_view, 2> shells = {"bash", "dash"};

// `text` with each DIR in it replaced by `directory`.
std::string with_directory(std::string_view text, const fs::path& directory) {
  std::string result(text);
  for (std::size_t at = result.find("DIR"); at != std::string::npos; at = result.find("DIR", at)) {
    result.replace(at, 3, directory.string());
  }
  return result;
}

// Where the install puts the file that names the version, below the home.
constexpr std::string_view version_file = ".local/share/doc/secret-askpass/VERSION";

// A newcomer in a fresh home directory, following the README with bash: the
// build is the one under test, where the README's commands expect it.
class Newcomer : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(checkout / "build");
    fs::create_directory_symlink(SECRET_ASKPASS_BUILD_DIR, checkout / "build/release");
  }

  /// Runs the README's block marked `mark` with `shell`, as the newcomer would
  /// who pastes it and then types `typed`: bash reads both from one input,
  /// so a block whose own lines would reach a prompt fails here too; dash
  /// reads ahead, so it is given the block and then reads `typed`.
  [[nodiscard]] support::Outcome follow(guide::Mark mark, std::string_view typed = "", const fs::path& where = {},
                                        std::string_view shell = "bash") const {
    const std::optional<std::string> block = guide::readme_block(mark);
    if (!block) {
      ADD_FAILURE() << guide::missing(mark);
      return {};
    }
    support::Invocation how = support::without_terminal({std::string(shell)}, home);
    how.input = *block + std::string(typed);
    if (shell != "bash") {
      how.argv.insert(how.argv.end(), {"-c", *block});
      how.input = typed;
    }
    how.working_directory = where.empty() ? checkout : where;
    return support::run(how);
  }

  /// This machine's name for its processor, as `uname -m` prints it.
  static std::string machine() {
    utsname system{};
    EXPECT_EQ(::uname(&system), 0);
    return system.machine;
  }

  /// Saves, as a reader would have, a release archive of the build for this
  /// machine in `saved`, its version file naming `version`; returns its line
  /// for SHA256SUMS.
  [[nodiscard]] std::string save_archive(std::string_view version) const {
    const std::string top = "secret-askpass-" + std::string(version) + "-linux-" + machine();
    support::Invocation install;
    install.argv = {SECRET_ASKPASS_CMAKE,         "--install", SECRET_ASKPASS_BUILD_DIR, "--prefix",
                    (root.path() / top).string(), "--strip"};
    EXPECT_EQ(support::run(install).status, 0);
    support::write_file(root.path() / top / "share/doc/secret-askpass/VERSION",
                        "secret-askpass " + std::string(version) + "\ncommit 0123456789abcdef\n");
    fs::create_directories(saved);
    support::Invocation pack;
    pack.argv = {"tar", "-czf", (saved / (top + ".tar.gz")).string(), "-C", root.path().string(), top};
    EXPECT_EQ(support::run(pack).status, 0);
    support::Invocation sum;
    sum.argv = {"sha256sum", top + ".tar.gz"};
    sum.working_directory = saved;
    const support::Outcome summed = support::run(sum);
    EXPECT_EQ(summed.status, 0);
    return summed.out;
  }

  /// Saves a release archive of the build for this machine and SHA256SUMS
  /// that lists it.
  void save_release_archive() const { support::write_file(saved / "SHA256SUMS", save_archive("0.0.0")); }

  support::TempDir root;
  fs::path saved = root.path() / "saved";
  fs::path home = root.path() / "home";
  fs::path checkout = root.path() / "secret-askpass";
  fs::path program_dir = home / ".local/libexec/secret-askpass";
};

class Guide : public Newcomer, public testing::WithParamInterface<GuideCase> {
 protected:
  /// Installs, writes the secret as the case types it and checks it, each
  /// block run with `shell`.
  void follow_in(std::string_view shell) const;
};

// The release archive's block, where a release archive for this machine and
// SHA256SUMS were saved: the archive holds what an install does, below one
// directory.  Unpacked again over that install, it keeps the secret.
TEST_F(Newcomer, UnpacksTheReleaseArchive) {
  ASSERT_NO_FATAL_FAILURE(save_release_archive());
  const support::Outcome unpacked = follow("release archive"_mark, "", saved);
  ASSERT_EQ(unpacked.status, 0) << unpacked.out << unpacked.err;
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms::owner_all);
  support::write_file(program_dir / responder::secret_name, "kept");
  const support::Outcome again = follow("release archive"_mark, "", saved);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms::owner_all);

  support::Invocation ask;
  ask.argv = {(program_dir / responder::program_name).string(), "Enter passphrase for key:"};
  ask.env = support::client_environment();
  ask.working_directory = root.path();
  responder::expect_answer(support::run(ask), "kept");
}

struct ArchiveCase {
  std::string_view name;
  std::vector<std::string_view> saved;  // the versions whose archives for this machine lie there
  std::string_view listed;              // the version whose SHA256SUMS lies beside them
  bool lists_this_machine = true;       // whether it has this machine's archive, or only the others
  bool changed = false;                 // the archive of that version changed after it was summed
  std::string_view unpacked;            // the version then installed, if any
  std::string_view said;                // else what the block says, among its lines
};

class Archive : public Newcomer, public testing::WithParamInterface<ArchiveCase> {};

// The release archive's block checks exactly the archive it unpacks, the
// one SHA256SUMS names for this machine, whatever else lies beside it, and
// stops, saying so, where that one is missing, changed or unnamed.
TEST_P(Archive, UnpacksTheOneTheSumsName) {
  const ArchiveCase& archive = GetParam();
  std::string own_sum;
  for (const std::string_view version : archive.saved) {
    const std::string sum = save_archive(version);
    if (version == archive.listed) {
      own_sum = sum;
    }
  }
  std::string sums;
  const std::string prefix = "secret-askpass-" + std::string(archive.listed) + "-";
  // This machine's archive among others, last, as sha256sum lists them.
  for (const std::string& platform :
       {"linux-" + machine() + "-musl.tar.gz", std::string("windows-x64.zip"), "linux-" + machine() + ".tar.gz"}) {
    const bool this_machine = platform == "linux-" + machine() + ".tar.gz";
    if (this_machine && !archive.lists_this_machine) {
      continue;
    }
    if (this_machine && !own_sum.empty()) {
      sums += own_sum;
    } else {
      sums.append(64, 'a').append("  ").append(prefix).append(platform).append("\n");
    }
  }
  support::write_file(saved / "SHA256SUMS", sums);
  if (archive.changed) {
    const fs::path file = saved / (prefix + "linux-" + machine() + ".tar.gz");
    support::write_file(file, support::read_file(file) + "changed");
  }

  for (const std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    fs::remove_all(home);
    fs::create_directory(home);
    const support::Outcome unpacked = follow("release archive"_mark, "", saved, shell);
    if (archive.unpacked.empty()) {
      EXPECT_NE(unpacked.status, 0);
      // sha256sum says FAILED on standard output, and why on standard error.
      EXPECT_NE((unpacked.out + unpacked.err).find(archive.said), std::string::npos) << unpacked.out << unpacked.err;
      EXPECT_FALSE(fs::exists(home / ".local/libexec"));
    } else {
      ASSERT_EQ(unpacked.status, 0) << unpacked.err;
      EXPECT_EQ(support::read_file(home / ".local/share/doc/secret-askpass/VERSION"),
                "secret-askpass " + std::string(archive.unpacked) + "\ncommit 0123456789abcdef\n");
      EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms::owner_all);
    }
  }
}

const ArchiveCase archive_cases[] = {
    {"AmongAnOlderAndANewer", {"0.0.1", "0.0.2", "0.0.3"}, "0.0.2", true, false, "0.0.2", ""},
    {"NotListedIsAFailure", {"0.0.2"}, "0.0.1", true, false, "", "FAILED"},
    {"ChangedIsAFailure", {"0.0.2"}, "0.0.2", true, true, "", "FAILED"},
    {"NoneForThisMachineIsAFailure", {"0.0.2"}, "0.0.2", false, false, "", "SHA256SUMS names no archive for "},
};
INSTANTIATE_TEST_SUITE_P(Readme, Archive, testing::ValuesIn(archive_cases), support::case_name<ArchiveCase>);

// The manual's block, typed in a directory that is neither the home nor the
// checkout, after the install from the source and after the archive's.
TEST_F(Newcomer, ShowsTheManualFromAnyDirectory) {
  if (const std::optional<std::string> missing = support::missing_capability({"man", "--version"})) {
    GTEST_SKIP() << "man: " << *missing;
  }
  ASSERT_NO_FATAL_FAILURE(save_release_archive());
  for (const std::string_view shell : shells) {
    for (const guide::Mark install : {"install"_mark, "release archive"_mark}) {
      SCOPED_TRACE(std::string(shell) + ", " + std::string(install.name));
      fs::remove_all(home);
      fs::create_directory(home);
      const support::Outcome installed = follow(install, "", install.name == "install" ? checkout : saved, shell);
      ASSERT_EQ(installed.status, 0) << installed.err;
      const support::Outcome shown = follow("manual"_mark, "", root.path(), shell);
      EXPECT_EQ(shown.status, 0) << shown.err;
      EXPECT_TRUE(shown.out.starts_with("SECRET-ASKPASS(1)")) << shown.out;
    }
  }
}

// `man` by the manual's name, in a log-in shell after the block that makes
// ~/.local/bin, with the ~/.profile that Debian gives a new account; before
// that block, no manual is found.
TEST_F(Newcomer, ShowsTheManualByNameAfterLoggingInAgain) {
  const fs::path profile = "/etc/skel/.profile";
  if (const std::optional<std::string> missing = support::missing_capability({"man", "--version"})) {
    GTEST_SKIP() << "man: " << *missing;
  }
  if (!fs::exists(profile)) {
    GTEST_SKIP() << profile << ": no such file, to give the new account";
  }
  for (const std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    fs::remove_all(home);
    fs::create_directory(home);
    fs::copy_file(profile, home / ".profile");
    const support::Outcome installed = follow("install"_mark, "", {}, shell);
    ASSERT_EQ(installed.status, 0) << installed.err;
    support::Invocation log_in =
        support::without_terminal({std::string(shell), "-l", "-c", "man secret-askpass"}, home);
    log_in.working_directory = root.path();
    EXPECT_NE(support::run(log_in).status, 0) << "found before ~/.local/bin was made";
    const support::Outcome made = follow("manual by name"_mark, "", root.path(), shell);
    ASSERT_EQ(made.status, 0) << made.err;
    const support::Outcome shown = support::run(log_in);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(shown.out.starts_with("SECRET-ASKPASS(1)")) << shown.out;
  }
}

TEST_P(Guide, InstallWriteTheSecretAndCheckIt) {
  for (const std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    fs::remove_all(home);
    fs::create_directory(home);
    follow_in(shell);
  }
}

void Guide::follow_in(std::string_view shell) const {
  const GuideCase& guide = GetParam();
  const support::Outcome installed = follow("install"_mark, "", {}, shell);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_EQ(fs::status(program_dir).permissions(), fs::perms::owner_all);

  const fs::path secret = program_dir / responder::secret_name;
  if (guide.over_an_open_file) {
    support::write_file(secret, "older");
    fs::permissions(secret,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  const support::Outcome written = follow("write the secret"_mark, guide.typed, {}, shell);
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

  const support::Outcome checked = follow("check"_mark, "", {}, shell);
  EXPECT_EQ(checked.out, support::read_file(home / version_file) + with_directory(guide.check_output, program_dir));
}

// `read` keeps what is typed whole: spaces at either end, a backslash,
// non-ASCII; the check counts bytes.  An empty secret approves every
// confirmation an agent asks for, so an empty line is asked again, and with
// no more input nothing is written, which the check catches.
const GuideCase guide_cases[] = {
    {"SpacesBackslashAndUtf8Kept", "  p\\\xC3\xA4ss w\xC3\xB6rd  \n", "  p\\\xC3\xA4ss w\xC3\xB6rd  ",
     "status 0\n16\n700 DIR\n600 DIR/ssh_askpass.secret\n"},
    {"EmptyLineIsAskedAgain", "\n\nnew\n", "new", "status 0\n3\n700 DIR\n600 DIR/ssh_askpass.secret\n"},
    {"EmptyLineAloneWritesNothing", "\n", std::nullopt, "status 1\n0\n700 DIR\n"},
    {"NoInputWritesNothingAndTheCheckCatchesIt", "", std::nullopt, "status 1\n0\n700 DIR\n"},
    {"AnOlderFileReadableByAllIsClosed", "new\n", "new", "status 0\n3\n700 DIR\n600 DIR/ssh_askpass.secret\n", true},
    {"TypedByteOrderMarkIsNamed", "\xEF\xBB\xBFnew\n", "\xEF\xBB\xBFnew",
     "status 0\n6\n700 DIR\n600 DIR/ssh_askpass.secret\nstarts with a byte-order mark\n"},
};
INSTANTIATE_TEST_SUITE_P(Readme, Guide, testing::ValuesIn(guide_cases), support::case_name<GuideCase>);

struct CheckCase {
  std::string_view name;
  std::string_view content;  // the secret file, as an editor may have saved it
  fs::perms directory_mode;
  fs::perms file_mode;
  std::string_view output;  // what the README's check prints, DIR for the directory
};

class Check : public Newcomer, public testing::WithParamInterface<CheckCase> {};

// What passes the program but not the clients, and the modes, shown; never
// a byte of the secret.
TEST_P(Check, ShowsWhatIsWrong) {
  const CheckCase& check = GetParam();
  support::copy_program_into(program_dir);
  const std::string version = "secret-askpass 1.2.3\ncommit unknown: built without git\n";
  fs::create_directories((home / version_file).parent_path());
  support::write_file(home / version_file, version);
  support::write_file(program_dir / responder::secret_name, check.content);
  fs::permissions(program_dir / responder::secret_name, check.file_mode);
  fs::permissions(program_dir, check.directory_mode);
  for (const std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    const support::Outcome checked = follow("check"_mark, "", {}, shell);
    EXPECT_EQ(checked.out, version + with_directory(check.output, program_dir));
    EXPECT_EQ(checked.err, "");
  }
}

constexpr fs::perms owner_read_write = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms read_by_all = owner_read_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;

const CheckCase check_cases[] = {
    {"RightFileAndModes", "secret\n", fs::perms::owner_all, owner_read_write,
     "status 0\n7\n700 DIR\n600 DIR/ssh_askpass.secret\n"},
    {"OpenModesAreShown", "secret", open_to_all, read_by_all, "status 0\n6\n755 DIR\n644 DIR/ssh_askpass.secret\n"},
    {"EmptyFileIsALengthOfZero", "", fs::perms::owner_all, owner_read_write,
     "status 0\n0\n700 DIR\n600 DIR/ssh_askpass.secret\n"},
    {"ByteOrderMarkIsNamed", "\xEF\xBB\xBFsecret\n", fs::perms::owner_all, owner_read_write,
     "status 0\n10\n700 DIR\n600 DIR/ssh_askpass.secret\nstarts with a byte-order mark\n"},
    {"MarkAfterTheStartIsText", "se\xEF\xBB\xBF", fs::perms::owner_all, owner_read_write,
     "status 0\n5\n700 DIR\n600 DIR/ssh_askpass.secret\n"},
    {"Utf16WithoutAMarkIsNamed", std::string_view("s\0e\0c\0", 6), fs::perms::owner_all, owner_read_write,
     "status 0\n6\n700 DIR\n600 DIR/ssh_askpass.secret\nholds a NUL byte\n"},
};
INSTANTIATE_TEST_SUITE_P(Readme, Check, testing::ValuesIn(check_cases), support::case_name<CheckCase>);

// The executable of an older version, for the upgrade to replace.
constexpr std::string_view older_program = "#!/bin/sh\necho older\n";

// A newer build installed over an older one, as the README says, and the
// copy updated: each keeps its secret and its directory's mode.
TEST_F(Newcomer, UpgradeUpdatesTheCopiesAndKeepsTheSecrets) {
  for (const std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    fs::remove_all(home);
    const fs::path copy_dir = home / ".local/libexec/sudo-askpass";
    for (const fs::path& directory : {program_dir, copy_dir}) {
      fs::create_directories(directory);
      fs::permissions(directory, fs::perms::owner_all);
      support::write_file(directory / responder::program_name, older_program);
      fs::permissions(directory / responder::program_name, fs::perms::owner_all);
      support::write_file(directory / responder::secret_name, directory.filename().string());
    }
    for (const guide::Mark block : {"install"_mark, "upgrade"_mark}) {
      const support::Outcome outcome = follow(block, "", {}, shell);
      ASSERT_EQ(outcome.status, 0) << block.name << ": " << outcome.err;
    }
    for (const fs::path& directory : {program_dir, copy_dir}) {
      EXPECT_EQ(fs::status(directory).permissions(), fs::perms::owner_all);
      support::Invocation ask;
      ask.argv = {(directory / responder::program_name).string(), "Password:"};
      ask.env = support::client_environment();
      ask.working_directory = root.path();
      responder::expect_answer(support::run(ask), directory.filename().string());
    }
  }
}

// The removal leaves nothing of the program under ~/.local, and of
// ~/.profile only what was there besides the log-in lines.
TEST_F(Newcomer, RemoveLeavesNothingOfIt) {
  for (const std::string_view shell : shells) {
    SCOPED_TRACE(shell);
    fs::remove_all(home);
    fs::create_directory(home);
    support::write_file(home / ".profile", "before\n");
    for (const guide::Mark block : {"install"_mark, "keys at log-in"_mark}) {
      const support::Outcome outcome = follow(block, "", {}, shell);
      ASSERT_EQ(outcome.status, 0) << block.name << ": " << outcome.err;
    }
    support::write_file(home / ".profile", support::read_file(home / ".profile") + "after\n");
    const fs::path copy_dir = home / ".local/libexec/sudo-askpass";
    fs::create_directory(copy_dir);
    fs::copy_file(program_dir / responder::program_name, copy_dir / responder::program_name);
    support::write_file(copy_dir / responder::secret_name, "copy");
    support::write_file(program_dir / responder::secret_name, "first");

    const support::Outcome removed = follow("remove"_mark, "", {}, shell);
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(files_below(home / ".local"), std::set<std::string>{});
    EXPECT_EQ(support::read_file(home / ".profile"), "before\nafter\n");
  }
}

}  // namespace
