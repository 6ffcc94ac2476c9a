// SPDX-License-Identifier: MIT
// The program's own heap requests and releases, in order, by size and by the function that
// makes them, against the table kept in tests/heap_requests.txt. The out-of-memory behaviour
// and the untouched old file rest on them: every table is taken before the report is opened,
// and given back after it is closed. Only the argument list's requests (strings in a vector,
// whose sizes and growth are the C++ library's) show by their place alone, so that another
// version of the library keeps the table.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>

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

constexpr std::string_view kArgumentListMark = " for the argument list";
constexpr std::string_view kBy = " by ";

// The function's name as the program's source spells it: demangled, without its parameters;
// the entry routine, which the tests build under another name, as main.
std::string function_name(const std::string& symbol) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : symbol;
  std::free(demangled);
  name = name.substr(0, name.find('('));
  return name == "kalmiro_main" ? "main" : name;
}

// The log as the table keeps it: the heap's lines alone, the program's requests numbered among
// themselves with their callers by name, and each stretch of the argument list's requests and
// releases one line in its place.
std::string as_in_the_table(const std::string& log) {
  std::istringstream lines(log);
  std::map<std::string, size_t> own_numbers;  // the log's number of a request, the table's
  std::map<std::string, bool> argument_list;  // the log's numbers of the argument list's
  std::ostringstream table;
  bool in_argument_list = false;
  constexpr std::string_view kRequest = "request ";
  constexpr std::string_view kRelease = "release of request ";
  for (std::string line; std::getline(lines, line);) {
    const bool request = line.starts_with(kRequest);
    if (!request && !line.starts_with("release of ")) {
      continue;  // the counter and the writes
    }
    const size_t colon = line.find(':');
    const std::string number = request ? line.substr(kRequest.size(), colon - kRequest.size())
                               : line.starts_with(kRelease) ? line.substr(kRelease.size())
                                                            : "";
    if ((request && line.find(kArgumentListMark) != std::string::npos) ||
        (!request && argument_list.contains(number))) {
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
      const size_t by = line.find(kBy);
      const size_t caller_end = line.find(',', by);
      const std::string caller = line.substr(by + kBy.size(), caller_end - by - kBy.size());
      table << "    " << kRequest << own << line.substr(colon, by - colon) << kBy
            << function_name(caller)
            << (caller_end != std::string::npos ? line.substr(caller_end) : "") << "\n";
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
    table += as_in_the_table(log);
  }
  // A change of the table is a change of the program's design: the file changes with the code,
  // in the same commit, which says why (doc/development.md).
  EXPECT_EQ(table_without_notes(read_file(KALMIRO_HEAP_REQUESTS_TABLE)), table)
      << "the heap requests differ from " << KALMIRO_HEAP_REQUESTS_TABLE << "; they are now:\n"
      << table;
}

}  // namespace
