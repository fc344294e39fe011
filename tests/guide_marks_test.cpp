// The marks that tie the blocks of the README, the guides and the manual to
// the tests that run them, checked beside those tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "guide.hpp"

namespace {

namespace fs = std::filesystem;
using namespace guide::literals;

// Whether `line` of C++ is a comment.
bool is_comment(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  return start != std::string::npos && line.compare(start, 2, "//") == 0;
}

// The marks of the blocks that the tests run: each literal of
// `operator""_mark` in their sources, but for lines that are comments.
std::set<std::string> marks_run_by_tests() {
  const std::regex literal(R"re("([^"\\]+)"_mark)re");
  std::set<std::string> marks;
  for (const fs::directory_entry& entry : fs::directory_iterator(guide::source_dir / "tests")) {
    const fs::path extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") {
      continue;
    }
    for (const std::string& line : guide::lines_of(entry.path())) {
      if (is_comment(line)) {
        continue;
      }
      for (std::sregex_iterator match(line.begin(), line.end(), literal), end; match != end; ++match) {
        marks.insert((*match)[1]);
      }
    }
  }
  return marks;
}

// Each shell block of the README and of the guides and each command of the
// manual has a mark, each mark a block that a test runs, and each block a
// test runs a mark, so no document can drift from what is tested, nor a
// test go without its block failing; and a manual example is its block in
// the README or a guide, prompts taken off.
TEST(GuideMarks, EveryBlockIsMarkedAndRunByATest) {
  const std::set<std::string> run = marks_run_by_tests();
  std::vector<std::string> stray;
  std::map<std::string, guide::Block> marked;
  for (const guide::Block& block : guide::readme_blocks(stray)) {
    if (block.shell == "powershell") {
      continue;
    }
    if (!block.mark) {
      ADD_FAILURE() << block.document.string() << ": a block has no mark:\n" << block.text;
      continue;
    }
    EXPECT_TRUE(run.contains(*block.mark))
        << block.document.string() << ": no test runs the block marked " << *block.mark;
    const auto [first, added] = marked.emplace(*block.mark, block);
    EXPECT_TRUE(added) << block.document.string() << ": a second block marked " << *block.mark << ", the first in "
                       << first->second.document.string();
  }
  for (const std::string& mark : run) {
    EXPECT_TRUE(marked.contains(mark)) << "a test runs a block that has no mark: " << guide::missing(guide::Mark{mark});
  }

  for (const guide::Block& block : guide::manual_blocks(stray)) {
    if (!block.mark) {
      ADD_FAILURE() << block.document.string() << ": an example has no mark:\n" << block.text;
      continue;
    }
    const auto printed = marked.find(*block.mark);
    ASSERT_NE(printed, marked.end()) << block.document.string() << ": " << guide::missing(guide::Mark{*block.mark});
    EXPECT_EQ(guide::joined(block.text), guide::joined(printed->second.text))
        << block.document.string() << "'s " << *block.mark << " differs from " << printed->second.document.string()
        << "'s";
  }
  EXPECT_EQ(stray, std::vector<std::string>{}) << "marks with no block after them";
}

// The quick start runs the whole suite, so it can't run inside it: CI runs
// it on a fresh machine (.ci/run), each of its commands as printed but for
// the clone and the `cd` into it, which CI's own checkout does.
TEST(GuideMarks, CiRunsTheQuickStart) {
  const std::optional<std::string> block = guide::readme_block("quick start"_mark);
  ASSERT_TRUE(block) << guide::missing("quick start"_mark);
  const std::vector<std::string> ci = guide::lines_of(guide::source_dir / ".ci/run");
  std::istringstream lines(*block);
  for (std::string line; std::getline(lines, line);) {
    const std::string command = line.substr(0, line.find_last_not_of(' ', line.find(" #")) + 1);
    if (!command.starts_with("git clone ") && !command.starts_with("cd ")) {
      EXPECT_NE(std::find(ci.begin(), ci.end(), command), ci.end()) << ".ci/run doesn't run " << command;
    }
  }
}

}  // namespace
