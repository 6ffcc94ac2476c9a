// SPDX-License-Identifier: MIT
// What the report's time covers: the sieving with its tables' requests, not the writing of
// the report. Through the seam (program_seam.hpp), the counter moves on by a long step inside a
// table's request or in each of the report's writes, which must show in the Time line, or not;
// and the seam's one log orders the counter's readings, the requests and the writes. Nothing
// here asserts a speed, and no load can move a step: the bounds are the steps themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "program_seam.hpp"
#include "report_check.hpp"

namespace {

struct TimedRun {
  Arguments arguments;
  size_t timed_request;  // the size of a table that each run takes inside the span
  int64_t count;         // the primes of the run, which the report must hold
};

// The 16-bit sieve's work array (128 KiB) is taken inside every run's span, the sieve table
// (2 MiB) inside block zero's and the blocks'.
const TimedRun kTimedRuns[] = {
    {{"/test16", "r.txt"}, 131072, 6541},  {{"/test20", "r.txt"}, 2097152, 82024},
    {{"/test20", "r.txt"}, 131072, 82024}, {{"0", "r.txt"}, 2097152, 82024},
    {{"1", "r.txt"}, 2097152, 73586},      {{"2047", "r.txt"}, 131072, 48794},
};

// The report's time in seconds, read with the C locale's point.
double reported_seconds(const Report& report) {
  return std::stod(report.time_field);
}

// Runs the program and reads its report, whose count shows that the delay changed nothing
// else (the primes themselves are checked where no delay is injected).
::testing::AssertionResult timed_report(const TimedRun& run, const SeamPlan& plan, Report& report,
                                        std::string& log) {
  TemporaryDirectory directory;
  const SeamRun seam_run = run_in_seam(run.arguments, directory.path, plan);
  const ProgramRun& result = seam_run.run;
  log = seam_run.log;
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

// A step of the counter, far longer than any run takes under any load.
constexpr int64_t kStepNanoseconds = 1000'000'000'000;
constexpr double kStepSeconds = 1000.0;

// The log's lines from the first counter reading to the second: the span that the time shows.
std::vector<std::string> timed_span(const std::string& log) {
  std::istringstream lines(log);
  std::vector<std::string> span;
  int readings = 0;
  for (std::string line; std::getline(lines, line) && readings < 2;) {
    if (line == "counter reading") {
      ++readings;
    } else if (readings == 1) {
      span.push_back(line);
    }
  }
  EXPECT_EQ(readings, 2) << log;
  return span;
}

TEST(TimedSpan, ADelayInATablesRequestShowsInTheTime) {
  for (const TimedRun& run : kTimedRuns) {
    SCOPED_TRACE(::testing::Message()
                 << ::testing::PrintToString(run.arguments) << ", " << run.timed_request);
    SeamPlan plan;
    plan.slow_request_size = run.timed_request;
    plan.clock_step_at_request = kStepNanoseconds;
    Report report;
    std::string log;
    ASSERT_TRUE(timed_report(run, plan, report, log));
    EXPECT_GE(reported_seconds(report), kStepSeconds) << report.time_field;
    const std::string request = std::to_string(run.timed_request);
    const std::vector<std::string> span = timed_span(log);
    EXPECT_TRUE(std::any_of(span.begin(), span.end(), [&](const std::string& line) {
      return line.starts_with("request ") && line.find(request) != std::string::npos;
    })) << log;
  }
}

TEST(TimedSpan, ADelayInTheReportsWritesDoesNot) {
  for (const TimedRun& run : kTimedRuns) {
    SCOPED_TRACE(::testing::PrintToString(run.arguments));
    // Each write of the report moves the counter on by the step: the time would hold a step at
    // least once if the span covered the writing.
    SeamPlan plan;
    plan.file = "r.txt";
    plan.clock_step_per_write = kStepNanoseconds;
    Report report;
    std::string log;
    ASSERT_TRUE(timed_report(run, plan, report, log));
    EXPECT_LT(reported_seconds(report), kStepSeconds) << report.time_field;
    // And in the order of the calls: no write of the report between the two readings.
    for (const std::string& line : timed_span(log)) {
      EXPECT_FALSE(line.starts_with("write ")) << log;
    }
    EXPECT_NE(log.find("write of the file"), std::string::npos);
  }
}

}  // namespace
