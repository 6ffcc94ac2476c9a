// SPDX-License-Identifier: MIT
// The shell helpers that the check and bench scripts share read what these tests read:
// tests/report_header.sh masks a report's time line as masked_time does and takes its count line
// as parse_report does, and tests/strace_writes.sh takes the write() calls out of an strace log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

// A function of tests/report_header.sh run with ARGUMENTS.
ProgramRun run_report_lines(const TemporaryDirectory& directory,
                            const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"-c", ". \"$0\" && \"$@\"", KALMIRO_REPORT_HEADER};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_bash(command, directory.path);
}

TEST(ScriptHelpers, MaskTheTimeLineAsTheTestsDo) {
  for (const std::string word : {"/test16", "2047", "?"}) {
    SCOPED_TRACE(word);
    TemporaryDirectory directory;
    RunSettings native;
    native.native = true;
    ASSERT_EQ(run_program({word, "r.txt"}, directory.path, native).exit_code, 0);
    const std::string file = word == "?" ? "kalmiro.txt" : "r.txt";
    const std::string text = read_file(directory.file(file));
    const ProgramRun masked = run_report_lines(directory, {"masked_time", file});
    ASSERT_EQ(masked.exit_code, 0) << masked.standard_error;
    // Compared whole; a difference shows from its first byte on, not as a diff of the reports.
    const std::string expected = masked_time(text);
    const std::string& got = masked.standard_output;
    size_t first = 0;
    while (first < got.size() && first < expected.size() && got[first] == expected[first]) {
      ++first;
    }
    EXPECT_TRUE(got == expected) << "from byte " << first << " the script gives '"
                                 << got.substr(first, 40) << "', masked_time '"
                                 << expected.substr(first, 40) << "'";
    // The help file has no time line and comes back as it is.
    EXPECT_EQ(masked.standard_output == text, word == "?");
  }
}

TEST(ScriptHelpers, TakeTheCountLineAsTheTestsDo) {
  TemporaryDirectory directory;
  RunSettings native;
  native.native = true;
  ASSERT_EQ(run_program({"/test16", "r.txt"}, directory.path, native).exit_code, 0);
  const std::string text = read_file(directory.file("r.txt"));
  Report report;
  ASSERT_TRUE(parse_report(text, report));
  const std::string count = std::to_string(report.count);
  EXPECT_EQ(run_report_lines(directory, {"check_count_line", "r.txt", count}).exit_code, 0);
  const ProgramRun other =
      run_report_lines(directory, {"check_count_line", "r.txt", std::to_string(report.count + 1)});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.standard_error.find("r.txt: line 2 is not the count line of"), std::string::npos)
      << other.standard_error;
  // The line without its CR, or the count on line 3, is not the count line.
  std::string bare = text;
  bare.erase(bare.find("\r\n//  Time"), 1);
  write_file(directory.file("bare.txt"), bare);
  EXPECT_EQ(run_report_lines(directory, {"check_count_line", "bare.txt", count}).exit_code, 1);
  write_file(directory.file("late.txt"), "\r\n" + text);
  EXPECT_EQ(run_report_lines(directory, {"check_count_line", "late.txt", count}).exit_code, 1);
}

TEST(ScriptHelpers, TakeTheWritesOutOfAnStraceLog) {
  TemporaryDirectory directory;
  // With and without the process number of -f; the data may hold what looks like the end of a
  // call. Standard error, a failed call and one that strace split give no line.
  write_file(directory.file("trace.txt"),
             "4582  write(1, \"//  /test16\\r\\n\", 13) = 13\n"
             "4582  write(2, \"kalmiro: no\\n\", 12) = 12\n"
             "write(5, \"1048583\\r\\n\"..., 4096)        = 4096\n"
             "4582  write(1, \"a, 5) = 5\\n\", 10)       = 7\n"
             "4582  write(1, \"x\", 1)                  = -1 ENOSPC (No space left on device)\n"
             "4582  write(1, \"abc\", 3 <unfinished ...>\n"
             "4582  <... write resumed>)              = 3\n"
             "4582  +++ exited with 0 +++\n");
  const ProgramRun run = run_bash({KALMIRO_STRACE_WRITES, "trace.txt"}, directory.path);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, "1 13 13\n5 4096 4096\n1 10 7\n");
}

}  // namespace
