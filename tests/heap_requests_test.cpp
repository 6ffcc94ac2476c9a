// SPDX-License-Identifier: MIT
// The program's own heap requests and releases, in order and by size, against the table kept
// in tests/heap_requests.txt. The out-of-memory behaviour and the untouched old file rest on
// them: every table is taken before the report is opened, and given back after it is closed.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

using Arguments = std::vector<std::string>;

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

TEST(HeapRequests, AreTheTableKeptInTheTests) {
  if (!preloadable(KALMIRO_FAILING_MALLOC)) {
    GTEST_SKIP() << "the sanitizers' own malloc cannot be replaced";
  }
  std::string table;
  for (const LoggedRun& run : kLoggedRuns) {
    TemporaryDirectory directory;
    TemporaryDirectory log_directory;  // apart, so that the run's directory holds its files only
    const std::string log = log_directory.file("heap.log");
    const ProgramRun result =
        run_kalmiro(run.arguments, directory.path,
                    with_preloaded(KALMIRO_FAILING_MALLOC, {"KALMIRO_MALLOC_LOG=" + log}));
    EXPECT_EQ(result.exit_code, run.exit_code) << ::testing::PrintToString(run.arguments) << "\n"
                                               << result.standard_error;
    table += "kalmiro";
    for (const std::string& argument : run.arguments) {
      table += " " + argument;
    }
    table += "\n";
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
      table += "    " + line + "\n";
    }
  }
  // A change of the table is a change of the program's design: the file changes with the code,
  // in the same commit, which says why (doc/development.md).
  EXPECT_EQ(table_without_notes(read_file(KALMIRO_HEAP_REQUESTS_TABLE)), table)
      << "the heap requests differ from " << KALMIRO_HEAP_REQUESTS_TABLE << "; they are now:\n"
      << table;
}

}  // namespace
