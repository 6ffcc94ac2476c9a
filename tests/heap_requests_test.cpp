// SPDX-License-Identifier: MIT
// The program's own heap requests and releases, in order and by size, against the table kept
// in tests/heap_requests.txt. The out-of-memory behaviour and the untouched old file rest on
// them: every table is taken before the report is opened, and given back after it is closed.
// The run-times' requests (the strings and vectors of the C++ library) show only by their
// place among the program's, so that another version of the library keeps the table.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.hpp"

namespace {

struct LoggedRun {
  Arguments arguments;
  int exit_code;
};

// The runs of the table, in its order: the help file by both help words, each sieve, the first
// and the last block, and a run that fails at its report's name after sieving.
const LoggedRun kLoggedRuns[] = {
    {{"?"}, 0},
    {{"/?"}, 0},
    {{"/test16", "r.txt"}, 0},
    {{"/test20", "r.txt"}, 0},
    {{"0", "r.txt"}, 0},
    {{"1", "r.txt"}, 0},
    {{"2047", "r.txt"}, 0},
    {{"/test16", "missing/r.txt"}, 1},
};

// The table as the file keeps it, without its comment lines, blank lines and notes (from
// "  #" to the end of a line).
std::string table_without_notes(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    line = line.substr(0, line.find("  #"));
    line.erase(line.find_last_not_of(' ') + 1);
    kept += line + "\n";
  }
  return kept;
}

constexpr const char kRunTimeMark[] = " (run-time)";

// The log as the table keeps it: the program's own requests numbered among themselves, and
// each stretch of the run-times' requests and releases one line in their place.
std::string as_in_the_table(const std::string& log) {
  std::istringstream lines(log);
  std::map<std::string, size_t> own_numbers;  // the log's number of a request, the table's
  std::ostringstream table;
  bool in_run_times_stretch = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(kRunTimeMark)) {
      if (!in_run_times_stretch) {
        table << "    run-time requests and releases\n";
      }
      in_run_times_stretch = true;
      continue;
    }
    in_run_times_stretch = false;
    constexpr std::string_view kRequest = "request ";
    constexpr std::string_view kRelease = "release of request ";
    if (line.starts_with(kRequest)) {
      const size_t colon = line.find(':');
      const size_t own = own_numbers.size() + 1;
      own_numbers[line.substr(kRequest.size(), colon - kRequest.size())] = own;
      table << "    " << kRequest << own << line.substr(colon) << "\n";
    } else if (line.starts_with(kRelease)) {
      const auto own = own_numbers.find(line.substr(kRelease.size()));
      table << "    " << kRelease;
      if (own != own_numbers.end()) {
        table << own->second << "\n";
      } else {
        table << "? " << line.substr(kRelease.size()) << "\n";
      }
    } else {
      table << "    " << line << "\n";
    }
  }
  return table.str();
}

TEST(HeapRequests, AreTheTableKeptInTheTests) {
  if (!preloadable(kFailingMalloc)) {
    GTEST_SKIP() << "the sanitizers' own malloc cannot be replaced";
  }
  std::string table;
  for (const LoggedRun& run : kLoggedRuns) {
    TemporaryDirectory directory;
    ProgramRun result;
    const std::string log = heap_log(run.arguments, directory.path, result);
    EXPECT_EQ(result.exit_code, run.exit_code) << ::testing::PrintToString(run.arguments) << "\n"
                                               << result.standard_error;
    table += "kalmiro";
    for (const std::string& argument : run.arguments) {
      table += " " + argument;
    }
    table += "\n";
    table += as_in_the_table(log);
  }
  // A change of the table is a change of the program's design: the file changes with the code,
  // in the same commit, which says why (doc/development.md).
  EXPECT_EQ(table_without_notes(read_file(KALMIRO_HEAP_REQUESTS_TABLE)), table)
      << "the heap requests differ from " << KALMIRO_HEAP_REQUESTS_TABLE << "; they are now:\n"
      << table;
}

}  // namespace
