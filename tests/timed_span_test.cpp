// SPDX-License-Identifier: MIT
// What the report's time covers: the sieving with its tables' requests, not the writing of
// the report. A delay injected on either side must show, or not, in the Time line. Nothing
// here asserts a speed: the bounds are the delays themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

struct TimedRun {
  Arguments arguments;
  const char* timed_request;  // the size of a table that each run takes inside the span
  int64_t count;              // the primes of the run, which the report must hold
};

// The 16-bit sieve's work array (128 KiB) is taken inside every run's span, the sieve table
// (2 MiB) inside block zero's and the blocks'.
const TimedRun kTimedRuns[] = {
    {{"/test16", "r.txt"}, "131072", 6541},  {{"/test20", "r.txt"}, "2097152", 82024},
    {{"/test20", "r.txt"}, "131072", 82024}, {{"0", "r.txt"}, "2097152", 82024},
    {{"1", "r.txt"}, "2097152", 73586},      {{"2047", "r.txt"}, "131072", 48794},
};

// The report's time in seconds, read with the C locale's point.
double reported_seconds(const Report& report) {
  return std::stod(report.time_field);
}

// Runs the program and reads its report, whose count shows that the delay changed nothing
// else (the primes themselves are checked where no delay is injected).
::testing::AssertionResult timed_report(const TimedRun& run, const RunSettings& settings,
                                        Report& report) {
  TemporaryDirectory directory;
  const ProgramRun result = run_program(run.arguments, directory.path, settings);
  if (result.exit_code != 0) {
    return ::testing::AssertionFailure()
           << "exit code " << result.exit_code << ": " << result.standard_error;
  }
  if (auto parsed = parse_report(read_file(directory.file("r.txt")), report); !parsed) {
    return parsed;
  }
  if (report.count != run.count || report.primes.size() != static_cast<size_t>(run.count)) {
    return ::testing::AssertionFailure()
           << "count " << report.count << ", " << report.primes.size() << " primes listed";
  }
  return ::testing::AssertionSuccess();
}

TEST(TimedSpan, ADelayInATablesRequestShowsInTheTime) {
  if (!preloadable(kFailingMalloc)) {
    GTEST_SKIP() << "the sanitizers' own malloc cannot be replaced";
  }
  for (const TimedRun& run : kTimedRuns) {
    SCOPED_TRACE(::testing::Message()
                 << ::testing::PrintToString(run.arguments) << ", " << run.timed_request);
    Report report;
    ASSERT_TRUE(
        timed_report(run,
                     with_preloaded(kFailingMalloc,
                                    {std::string("KALMIRO_MALLOC_DELAY_SIZE=") + run.timed_request,
                                     "KALMIRO_MALLOC_DELAY_MS=300"}),
                     report));
    EXPECT_GE(reported_seconds(report), 0.3) << report.time_field;
  }
}

TEST(TimedSpan, ADelayInTheReportsWritesDoesNot) {
  if (!preloadable(kFailingIo)) {
    GTEST_SKIP() << "the sanitizers' run-time must come first among the libraries";
  }
  for (const TimedRun& run : kTimedRuns) {
    SCOPED_TRACE(::testing::PrintToString(run.arguments));
    // The first ten writes wait 100 ms each: a second spent after the span, which the time
    // would hold at least once if it covered the writing.
    Report report;
    ASSERT_TRUE(timed_report(run, with_failing_io("write-slow", "r.txt"), report));
    EXPECT_LT(reported_seconds(report), 0.5) << report.time_field;
  }
}

}  // namespace
