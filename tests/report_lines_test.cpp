// SPDX-License-Identifier: MIT
// The report's list lines, written from masks, read back from a file and compared with
// std::to_string's text.
#include "report_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output_file.hpp"
#include "program_runner.hpp"

namespace {

// The number lines written straight into the buffer, read back from the file and compared with
// the text that std::to_string gives for the entries greater than 0, around lines written one by
// one so that the buffer's fill differs from case to case.
TEST(NumberLines, WriteEveryEntryGreaterThanZeroInDecimalAfterAndBeforeOtherLines) {
  std::vector<int32_t> mixed = {
      0,         -5,        1,         9,         10,         99,         100,
      999,       1000,      1001,      9999,      10000,      65521,      1048573,
      1048583,   99999999,  100000000, 999999999, 1000000000, 2146435103, INT32_MAX - 1,
      INT32_MAX, INT32_MIN, 0};
  std::vector<int32_t> dense;  // 40 per thousand, so that heads change and lines straddle
  for (int32_t n = 999'000; n < 1'003'000; n += 25) {
    dense.push_back(n % 3 == 0 ? 0 : n);
  }
  std::vector<int32_t> none(100, 0);
  std::vector<int32_t> long_mixed;  // full groups of 32 with negative entries in them too
  for (int i = 0; i < 5; ++i) {
    long_mixed.insert(long_mixed.end(), mixed.begin(), mixed.end());
  }
  struct Case {
    const char* name;
    const std::vector<int32_t>* entries;
    size_t lead;  // bytes of text on a line before the list
  };
  const Case cases[] = {
      {"mixed, from an empty buffer", &mixed, 0},
      {"mixed, after 120 bytes", &mixed, 118},
      {"mixed, after 127 bytes", &mixed, 125},
      {"dense, after 37 bytes", &dense, 35},
      {"none at all", &none, 10},
      {"mixed, five times over, after 60 bytes", &long_mixed, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = std::string(c.lead, 'x') + "\r\n";
    for (const int32_t entry : *c.entries) {
      if (entry > 0) {
        expected += std::to_string(entry) + "\r\n";
      }
    }
    expected += "end\r\n";
    const auto count = static_cast<int32_t>(c.entries->size());
    // The masks made here, bit by bit, so that only the writer is under test.
    std::vector<uint32_t> masks(static_cast<size_t>(survivor_mask_count(count)), 0);
    for (size_t i = 0; i < c.entries->size(); ++i) {
      if ((*c.entries)[i] > 0) {
        masks[i / 32] |= uint32_t{1} << (i % 32);
      }
    }
    TemporaryDirectory directory;
    const std::string name = directory.file("lines.txt");
    OutputFile output;
    create_output_file(output, name.c_str());
    write_line(output, std::string(c.lead, 'x'));
    write_number_lines(output, c.entries->data(), count, masks.data());
    write_line(output, "end");
    close_output_file(output);
    EXPECT_EQ(read_file(name), expected);
  }
}

}  // namespace
