// The program as `cmake --install` lays it out for one user: a directory of
// its own under libexec, the manual and the documents, nothing else; and,
// set up as the README says, the installed program answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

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
  std::istringstream layout(support::read_file(source_dir / "tests/layout/linux.txt"));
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

}  // namespace
