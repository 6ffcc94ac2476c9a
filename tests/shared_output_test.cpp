// SPDX-License-Identifier: MIT
// Runs that write the same file at the same time: while one run writes a file, any other is
// refused with a sharing violation and the file stays the first run's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "failure_check.hpp"
#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

// A block spans 2^20 numbers, so a right shift by 20 gives a number's block: 1048583 >> 20 is 1,
// and block 1 runs from 1048576 to 2097151.
constexpr int kBlockBits = 20;

// The whole report of one block, whichever it is, as the oracle lists it.
::testing::AssertionResult is_one_complete_block_report(const std::string& text) {
  Report report;
  if (::testing::AssertionResult parsed = parse_report(text, report); !parsed) {
    return parsed;
  }
  // The block is worked out from the first prime, and front() needs a list that is not empty.
  if (report.primes.empty()) {
    return ::testing::AssertionFailure() << "a report without primes";
  }
  // Unsigned arithmetic holds the end even of block 2047: (2048 << 20) - 1 is 2147483647.
  const uint32_t block = report.primes.front() >> kBlockBits;
  return lists_exactly_the_primes(report, block << kBlockBits, ((block + 1) << kBlockBits) - 1);
}

TEST(SharedOutput, ManyRunsIntoOneNameLeaveOneCompleteReport) {
  // As "seq 1 40 | xargs -P 20 -n1 kalmiro" does: every run writes kalmiro.log.
  const int runs = testing_windows_build() ? 12 : 40;
  TemporaryDirectory directory;
  std::vector<RunningProgram> running;
  // Every run is started before the first is waited for; finishing each one in turn would leave no
  // overlap.
  for (int block = 1; block <= runs; ++block) {
    running.push_back(start_program({std::to_string(block)}, directory.path));
  }
  int succeeded = 0;
  for (RunningProgram& program : running) {
    const ProgramRun run = finish_program(program);
    if (run.exit_code == 0) {
      ++succeeded;
      EXPECT_EQ(run.standard_error, "");
    } else {
      EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 32"));
    }
  }
  // How many runs get through depends on timing, since one that starts after another has finished
  // may write the file anew. Only the lower bound is certain.
  EXPECT_GE(succeeded, 1);
  EXPECT_EQ(directory_entries(directory.path), Arguments{"kalmiro.log"});
  EXPECT_TRUE(is_one_complete_block_report(read_file(directory.file("kalmiro.log"))));
}

}  // namespace
