// SPDX-License-Identifier: MIT
// Every run's report checked against the oracle: all primes of the range, nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

// Both low and high belong to the range. A first of 0 means that the end primes are not compared,
// as for block 2024. The count leaves out 2, which no report lists: 6542 primes lie below 65536,
// and /test16 expects 6541.
struct RangeCase {
  std::string word;
  uint32_t low;
  uint32_t high;
  int64_t count;
  uint32_t first;
  uint32_t last;
};

// Counts and end primes as published for these ranges.
const RangeCase kRanges[] = {
    {"/test16", 3, 65535, 6541, 3, 65521},
    {"/test20", 3, 1048575, 82024, 3, 1048573},
    {"1", 1048576, 2097151, 73586, 1048583, 2097143},
    {"2", 2097152, 3145727, 70938, 2097169, 3145721},
    {"3", 3145728, 4194303, 69398, 3145739, 4194301},
    {"11", 11534336, 12582911, 64348, 11534351, 12582893},
    {"63", 66060288, 67108863, 58300, 66060311, 67108859},
    {"1023", 1072693248, 1073741823, 50336, 1072693253, 1073741789},
    {"2024", 2122317824, 2123366399, 48494, 0, 0},
    {"2047", 2146435072, 2147483647, 48794, 2146435103, 2147483647},
};

TEST(SieveReports, ListExactlyThePrimesOfTheirRange) {
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(c.word);
    TemporaryDirectory directory;
    const ProgramRun run = run_program({c.word, "primes.txt"}, directory.path);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    Report report;
    // A report that cannot be parsed ends the whole test here, so the ranges after it are not run.
    ASSERT_TRUE(parse_report(read_file(directory.file("primes.txt")), report));
    EXPECT_EQ(report.count, c.count);
    EXPECT_TRUE(lists_exactly_the_primes(report, c.low, c.high));
    // The checks above do not stop the test when they fail, so the list may still be empty here,
    // and front() and back() need an entry.
    if (c.first != 0 && !report.primes.empty()) {
      EXPECT_EQ(report.primes.front(), c.first);
      EXPECT_EQ(report.primes.back(), c.last);
    }
  }
}

}  // namespace
