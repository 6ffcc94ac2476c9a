// SPDX-License-Identifier: MIT
// The program's own heap requests and releases, in order and by size, against the table kept
// in tests/heap_requests.txt. The out-of-memory behaviour and the untouched old file rest on
// them: every table is taken before the report is opened, and given back after it is closed.
// The argument list's requests (strings in a vector, whose sizes and growth are the C++
// library's) are one line in their place, so that another version of the library keeps the
// table; they are told by sizes computed from the arguments, which no inlining moves.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.hpp"
#include "program_seam.hpp"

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

// Whether an operator new, made before any other request of the program's, may be one of the
// argument list's: a string of the command line joined with blanks ("kalmiro" first, as the seam
// starts it), or the vector of the arguments' strings, each at most twice its final size, as the
// C++ library grows them.
bool may_build_the_argument_list(size_t size, const Arguments& arguments) {
  size_t text = std::string_view("kalmiro").size() + 1;
  for (const std::string& argument : arguments) {
    const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    text += 1 + argument.size() + (quoted ? 2 : 0);
  }
  const size_t vector = arguments.size() * sizeof(std::string);
  return size <= 2 * text || (size % sizeof(std::string) == 0 && size <= 2 * vector);
}

// The log as the table keeps it: the heap's lines alone, the program's requests numbered among
// themselves by kind, size and alignment, without the callers, and each stretch of the argument
// list's requests and releases one line in its place.
std::string as_in_the_table(const std::string& log, const Arguments& arguments) {
  std::istringstream lines(log);
  std::map<std::string, size_t> own_numbers;  // the log's number of a request, the table's
  std::map<std::string, bool> argument_list;  // the log's numbers of the argument list's
  std::ostringstream table;
  bool building_arguments = true;  // no other request has been made yet
  bool in_argument_list = false;
  constexpr std::string_view kRequest = "request ";
  constexpr std::string_view kRelease = "release of request ";
  constexpr std::string_view kBy = " by ";
  for (std::string line; std::getline(lines, line);) {
    const bool request = line.starts_with(kRequest);
    if (!request && !line.starts_with("release of ")) {
      continue;  // the counter and the writes
    }
    const size_t colon = line.find(':');
    const std::string number = request ? line.substr(kRequest.size(), colon - kRequest.size())
                               : line.starts_with(kRelease) ? line.substr(kRelease.size())
                                                            : "";
    // "KIND SIZE[, alignment A]", and ", refused" after the caller.
    const size_t by = line.find(kBy);
    const size_t caller_end = request ? line.find(',', by) : std::string::npos;
    const std::string what = request ? line.substr(colon + 2, by - colon - 2) : "";
    const std::string refused = caller_end != std::string::npos ? line.substr(caller_end) : "";
    if (request && building_arguments) {
      const size_t size = std::stoul(what.substr(what.find(' ') + 1));
      building_arguments = what.starts_with("new ") && may_build_the_argument_list(size, arguments);
    }
    if ((request && building_arguments) || (!request && argument_list.contains(number))) {
      if (request) {
        argument_list[number] = true;
      }
      if (!in_argument_list) {
        table << "    argument list requests and releases\n";
      }
      in_argument_list = true;
      continue;
    }
    in_argument_list = false;
    if (request) {
      const size_t own = own_numbers.size() + 1;
      own_numbers[number] = own;
      table << "    " << kRequest << own << ": " << what << refused << "\n";
    } else if (line.starts_with(kRelease)) {
      const auto own = own_numbers.find(number);
      table << "    " << kRelease;
      if (own != own_numbers.end()) {
        table << own->second << "\n";
      } else {
        table << "? " << number << "\n";
      }
    } else {
      table << "    " << line << "\n";
    }
  }
  return table.str();
}

TEST(HeapRequests, AreTheTableKeptInTheTests) {
  std::string table;
  std::string logs;  // with the callers, which inlining moves: for the message alone
  for (const LoggedRun& run : kLoggedRuns) {
    TemporaryDirectory directory;
    const SeamRun seam_run = run_in_seam(run.arguments, directory.path);
    const ProgramRun& result = seam_run.run;
    const std::string& log = seam_run.log;
    EXPECT_EQ(result.exit_code, run.exit_code) << ::testing::PrintToString(run.arguments) << "\n"
                                               << result.standard_error;
    table += "kalmiro";
    for (const std::string& argument : run.arguments) {
      table += " " + argument;
    }
    table += "\n";
    table += as_in_the_table(log, run.arguments);
    logs += "kalmiro " + ::testing::PrintToString(run.arguments) + "\n" + log;
  }
  // A change of the table is a change of the program's design: the file changes with the code,
  // in the same commit, which says why (doc/development.md).
  EXPECT_EQ(table_without_notes(read_file(KALMIRO_HEAP_REQUESTS_TABLE)), table)
      << "the heap requests differ from " << KALMIRO_HEAP_REQUESTS_TABLE << "; they are now:\n"
      << table << "the seam's logs, with the innermost of the program's functions that made each "
      << "request:\n"
      << logs;
}

}  // namespace
