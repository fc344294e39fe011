// A secret larger than one call can move: Linux reads, and writes to a
// file, at most 2,147,479,552 bytes per call, and a pipe takes a large
// answer by reference a piece at a time, so the answer takes several calls
// each way, and must arrive whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "responder.hpp"
#include "support.hpp"

namespace {

using responder::Responder;

TEST_F(Responder, SecretLargerThanOneWriteIsAnsweredWhole) {
  const std::string line = "a long secret: p\xC3\xA4ss \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\r\n";
  const std::string answer_line = line.substr(0, line.size() - 2) + "\n";
  constexpr std::size_t answer_size = (std::size_t{2} << 30) + (std::size_t{64} << 20);
  const std::size_t line_count = answer_size / answer_line.size() + 1;
  {
    // Written a block at a time: the test needs its memory for the answer.
    std::string block;
    for (int i = 0; i < 10000; ++i) {
      block += line;
    }
    std::ofstream file(secret, std::ios::binary);
    for (std::size_t written = 0; written < line_count; written += 10000) {
      file.write(block.data(),
                 static_cast<std::streamsize>(line.size() * std::min<std::size_t>(10000, line_count - written)));
    }
    ASSERT_TRUE(file.flush());
  }

  const support::Outcome outcome = support::run(invocation(program));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.out.size(), line_count * answer_line.size());
  std::size_t first_wrong_line = line_count;
  for (std::size_t i = 0; i < line_count && first_wrong_line == line_count; ++i) {
    if (outcome.out.compare(i * answer_line.size(), answer_line.size(), answer_line) != 0) {
      first_wrong_line = i;
    }
  }
  EXPECT_EQ(first_wrong_line, line_count) << "line " << first_wrong_line << " differs";
}

}  // namespace
