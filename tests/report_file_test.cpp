// SPDX-License-Identifier: MIT
// The report file's layout: header lines, line ends, the time field and replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

// Each call runs in a fresh directory that is gone on return, so only the parsed report survives.
// The checks are EXPECT because gtest's ASSERT macros need a void function; after a failure the
// caller still gets a report, perhaps with its default count of -1.
Report run_and_parse(const Arguments& arguments, const std::string& file,
                     const RunSettings& settings = {}) {
  TemporaryDirectory directory;
  const ProgramRun run = run_program(arguments, directory.path, settings);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  Report report;
  EXPECT_TRUE(parse_report(read_file(directory.file(file)), report));
  return report;
}

TEST(ReportFile, FirstLineCopiesTheCommandLine) {
  struct Case {
    Arguments arguments;
    std::string file;
    std::string after_program;  // the command line after the program's name
  };
  // An argument with blanks comes back in quotes with its double space kept, and an empty one as
  // "". The file differs too: with "a" and "b" after the first argument the report is expected in
  // kalmiro.log, while an empty third argument leaves x.log in use.
  const Case cases[] = {
      {{"/test16"}, "kalmiro.log", " /test16"},
      {{"/test16", "my  file.txt"}, "my  file.txt", " /test16 \"my  file.txt\""},
      {{"/test16", "a", "b"}, "kalmiro.log", " /test16 a b"},
      {{"$7ff", "x.log", ""}, "x.log", " $7ff x.log \"\""},
  };
  for (const Case& c : cases) {
    const std::string line = run_and_parse(c.arguments, c.file).command_line;
    if (testing_windows_build()) {
      // Windows starts the line with the program's full path, in quotes.
      EXPECT_TRUE(std::regex_match(line, std::regex("\"[A-Z]:\\\\.*\\\\kalmiro\\.exe\".*")))
          << line;
      // Taking the smaller size keeps the start from going below zero. A line shorter than the
      // expected ending is then compared whole and fails as a normal mismatch, where substr would
      // throw.
      EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.after_program.size())),
                c.after_program);
    } else {
      EXPECT_EQ(line, "kalmiro" + c.after_program);
    }
  }
}

TEST(ReportFile, TimeLineIsAFixedPointFieldOfEight) {
  const Report report = run_and_parse({"/test20"}, "kalmiro.log");
  // regex_match has to cover the whole field: two blanks or digits, a digit, the point and four
  // decimals, as in "  0.5000".
  EXPECT_TRUE(std::regex_match(report.time_field, std::regex("[ 0-9]{2}[0-9]\\.[0-9]{4}")))
      << report.time_field;
}

TEST(ReportFile, TimeLineUsesTheLocalesDecimalSeparator) {
  const char* comma_locale = "de_DE.UTF-8";
  // Tried in the test process only to learn whether the locale is installed; a null result leaves
  // the current locale as it was.
  if (std::setlocale(LC_NUMERIC, comma_locale) == nullptr) {
    GTEST_SKIP() << comma_locale << " is not installed";
  }
  // The successful probe changed this process's own locale, so it is put back before anything else
  // here formats or parses numbers.
  std::setlocale(LC_NUMERIC, "C");
  RunSettings in_germany;
  // Replaces the LC_ALL=C that every run starts with.
  in_germany.environment = {"LC_ALL=de_DE.UTF-8"};
  const Report report = run_and_parse({"/test16"}, "kalmiro.log", in_germany);
  EXPECT_TRUE(std::regex_match(report.time_field, std::regex("[ 0-9]{2}[0-9],[0-9]{4}")))
      << report.time_field;
}

TEST(ReportFile, ReplacesALongerFileOfTheSameName) {
  TemporaryDirectory directory;
  // Were the file overwritten without being cut to its new length, a tail of '~' would remain
  // after the report.
  const std::string old(100'000, '~');  // longer than the report's 45 KB
  write_file(directory.file("kalmiro.log"), old);
  // Calls run_program directly because run_and_parse would start in a new directory, without the
  // old file.
  ASSERT_EQ(run_program({"/test16"}, directory.path).exit_code, 0);
  const std::string text = read_file(directory.file("kalmiro.log"));
  Report report;
  // A leftover tail already fails here, as it has no CR LF at its end; the search for '~' below
  // checks the raw bytes as well.
  ASSERT_TRUE(parse_report(text, report));
  EXPECT_EQ(report.count, 6541);
  EXPECT_EQ(text.find('~'), std::string::npos);
}

TEST(ReportFile, BlockZeroByWordAndByNumberListsTheSamePrimes) {
  const Report by_word = run_and_parse({"/test20"}, "kalmiro.log");
  const Report by_number = run_and_parse({"0"}, "kalmiro.log");
  // Only the count and the list are compared, since the command line differs between the runs and
  // the time may. Two failed runs could match with empty reports, but run_and_parse has then
  // failed the test already.
  EXPECT_EQ(by_word.count, by_number.count);
  EXPECT_EQ(by_word.primes, by_number.primes);
}

}  // namespace
