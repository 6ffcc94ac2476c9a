// SPDX-License-Identifier: MIT
// The report file's writer called in the process: its header lines and list from what it is
// given, and the time field made before the file is touched.
#include "report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "program_runner.hpp"

namespace {

using ::testing::ExitedWithCode;

// The count line shows the survivor count as given, the time the seconds with the separator,
// and the list the entries whose bits the masks set.
TEST(RunReport, WritesTheHeaderLinesThenTheEntriesTheMasksName) {
  const int32_t entries[10] = {3, 0, 7, -1, 11, 0, 0, 13, INT32_MIN, 65521};
  const uint32_t masks[1] = {0b10'1001'0101U};
  TemporaryDirectory directory;
  const std::string name = directory.file("r.txt");
  WriteRunReport({name.c_str(), {"kalmiro /test16 r.txt", ','}}, {.entries = entries,
                                                                  .entry_count = 10,
                                                                  .survivor_count = 5,
                                                                  .masks = masks,
                                                                  .elapsed_seconds = 0.5});
  EXPECT_EQ(read_file(name),
            "//  kalmiro /test16 r.txt\r\n"
            "//  Count  :  5\r\n"
            "//  Time   :    0,5000\r\n"
            "3\r\n7\r\n11\r\n13\r\n65521\r\n");
}

TEST(RunReport, ATimeThatCannotBeShownEndsTheRunBeforeTheFileIsTouched) {
  const int32_t entries[1] = {3};
  const uint32_t masks[1] = {1U};
  TemporaryDirectory directory;
  const std::string name = directory.file("r.txt");
  write_file(name, "an older report\r\n");
  EXPECT_EXIT(
      WriteRunReport({name.c_str(), {"kalmiro /test16 r.txt", '.'}}, {.entries = entries,
                                                                      .entry_count = 1,
                                                                      .survivor_count = 1,
                                                                      .masks = masks,
                                                                      .elapsed_seconds = -1.0}),
      ExitedWithCode(1), "EInvalidOp.*\nInvalid floating point operation\\.\n");
  EXPECT_EQ(read_file(name), "an older report\r\n");
}

}  // namespace
