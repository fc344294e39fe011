// A secret larger than one call can move: Linux reads and writes at most
// 2,147,479,552 bytes per call, so the answer takes several calls each way,
// and must arrive whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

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
    // Written a block at a time, so that the test never holds it whole.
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

  // Compared as it streams, against the lines it should repeat, so that the
  // test holds a piece of the answer at a time, never the whole.
  std::string repeated_lines;
  for (int i = 0; i < 4096; ++i) {
    repeated_lines += answer_line;
  }
  std::size_t received = 0;
  std::size_t first_wrong_byte = std::string::npos;
  support::Invocation how = invocation(program);
  how.on_output = [&](std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t in_line = received % answer_line.size();
      const std::size_t length = std::min(piece.size(), repeated_lines.size() - in_line);
      const std::string_view expected = std::string_view(repeated_lines).substr(in_line, length);
      const std::string_view got = piece.substr(0, length);
      if (first_wrong_byte == std::string::npos && got != expected) {
        first_wrong_byte = received + static_cast<std::size_t>(
                                          std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
      }
      received += length;
      piece.remove_prefix(length);
    }
  };
  const support::Outcome outcome = support::run(how);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(received, line_count * answer_line.size());
  EXPECT_EQ(first_wrong_byte, std::string::npos) << "byte " << first_wrong_byte << " differs";
}

}  // namespace
