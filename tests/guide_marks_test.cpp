// The marks that tie the README's and the manual's blocks to the tests
// that run them, checked beside those tests (guide_posix_test.cpp, and
// install_posix_test.cpp for the first blocks).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guide.hpp"

namespace {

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

}  // namespace
