// SPDX-License-Identifier: MIT
// What the system sees of a report into a character device: one write() per line, as strace
// records them, against the lines of the same report written into a file.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

// The sizes of the writes in an strace log, but those to standard error.
std::vector<long> write_sizes(const std::string& trace) {
  const std::regex call(R"(write\((\d+), .*, (\d+)\) += (-?\d+)$)");
  std::vector<long> sizes;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, call) && match[1] != "2") {
      EXPECT_EQ(match[2], match[3]) << "a short or failed write: " << line;
      sizes.push_back(std::stol(match[2]));
    }
  }
  return sizes;
}

TEST(CharacterDevice, GetsOneWritePerLine) {
  const std::string strace = find_in_path("strace");
  ASSERT_FALSE(strace.empty()) << "strace is part of the test stack: tools/install-prerequisites";
  const std::string device = "/dev/null";
  for (const std::string word : {"/test16", "2047"}) {
    SCOPED_TRACE(word);
    TemporaryDirectory directory;
    RunSettings native;
    native.native = true;
    ASSERT_EQ(run_kalmiro({word, "r.txt"}, directory.path, native).exit_code, 0);
    std::vector<std::string> lines;
    ASSERT_TRUE(split_lines(read_file(directory.file("r.txt")), lines));

    RunSettings traced;
    traced.program = strace;
    // LeakSanitizer cannot work under ptrace; the shipped program ignores the setting.
    traced.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    const ProgramRun run = run_kalmiro({"-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-o",
                                        "trace.txt", KALMIRO_NATIVE_PROGRAM, word, device},
                                       directory.path, traced);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<long> sizes = write_sizes(read_file(directory.file("trace.txt")));
    ASSERT_EQ(sizes.size(), lines.size());
    // Line 1 shows the command line, whose program and file names differ between the runs.
    const size_t extra = std::string(KALMIRO_NATIVE_PROGRAM).size() + device.size() -
                         std::string("kalmiro").size() - std::string("r.txt").size();
    EXPECT_EQ(sizes[0], static_cast<long>(lines[0].size() + 2 + extra));
    for (size_t i = 1; i < lines.size(); ++i) {
      ASSERT_EQ(sizes[i], static_cast<long>(lines[i].size() + 2)) << "line " << i + 1;
    }
  }
}

}  // namespace
