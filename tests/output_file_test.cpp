// SPDX-License-Identifier: MIT
// The buffered writer: whatever the last chunk holds at the close, from 1 to 127 bytes after
// none, one or two full chunks, reaches the file, and the bytes are the lines in their order.
#include "output_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "program_runner.hpp"

namespace {

// Lines of ten bytes with their CR LF, each of its own digit, then one of what is left.
constexpr size_t kShortLine = 8;
constexpr size_t kLineEndBytes = 2;

TEST(OutputFile, TheCloseWritesALastBlockOfEveryLength) {
  TemporaryDirectory directory;
  const std::string name = directory.file("out.txt");
  for (size_t full_chunks = 0; full_chunks <= 2; ++full_chunks) {
    for (size_t last = 1; last < kOutputChunkSize; ++last) {
      const size_t size = full_chunks * kOutputChunkSize + last;
      if (size < kLineEndBytes) {
        continue;
      }
      SCOPED_TRACE(::testing::Message() << full_chunks << " full chunks and " << last);
      std::string expected;
      char digit = '0';
      OutputFile output;
      create_output_file(output, name.c_str());
      // The last line takes what is left, at least its own line end.
      while (size - expected.size() >= 2 * (kShortLine + kLineEndBytes)) {
        const std::string line(kShortLine, digit);
        digit = digit == '9' ? '0' : static_cast<char>(digit + 1);
        write_line(output, line);
        expected += line + "\r\n";
      }
      const std::string line(size - expected.size() - kLineEndBytes, 'z');
      write_line(output, line);
      expected += line + "\r\n";
      ASSERT_EQ(expected.size(), size);
      close_output_file(output);
      EXPECT_EQ(read_file(name), expected);
    }
  }
}

}  // namespace
