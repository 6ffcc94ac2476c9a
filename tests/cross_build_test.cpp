// SPDX-License-Identifier: MIT
// The Windows build writes the same reports as the native one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

TEST(CrossBuild, ReportsMatchTheNativeBuildButForCommandLineAndTime) {
  ASSERT_TRUE(testing_windows_build()) << "built into the Windows tests only";
  RunSettings native;
  native.native = true;
  for (const std::string word : {"/test16", "/test20", "1", "2047"}) {
    SCOPED_TRACE(word);
    TemporaryDirectory windows_directory;
    TemporaryDirectory native_directory;
    ASSERT_EQ(run_program({word, "r.txt"}, windows_directory.path).exit_code, 0);
    ASSERT_EQ(run_program({word, "r.txt"}, native_directory.path, native).exit_code, 0);
    std::vector<std::string> windows_lines;
    std::vector<std::string> native_lines;
    ASSERT_TRUE(split_lines(read_file(windows_directory.file("r.txt")), windows_lines));
    ASSERT_TRUE(split_lines(read_file(native_directory.file("r.txt")), native_lines));
    ASSERT_EQ(windows_lines.size(), native_lines.size());
    ASSERT_GT(native_lines.size(), 3u);
    // Line 1 is the command line, which each system hands over in its own form.
    for (size_t line = 1; line < native_lines.size(); ++line) {
      ASSERT_EQ(masked_time(windows_lines[line]), masked_time(native_lines[line]))
          << "line " << line + 1;
    }
  }
}

}  // namespace
