// SPDX-License-Identifier: MIT
// The entry routine: start-up, the choice of the one run the first argument selects, and the
// normal end of the process.
#include <cfenv>
#include <new>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "failure.hpp"
#include "heap.hpp"
#include "help.hpp"
#include "platform.hpp"
#include "report.hpp"
#include "sieve.hpp"

namespace {

// The report file's name; empty until the first argument is known to ask for no help.
std::string OutputFileName;

// A failed request of the C++ run-time's own heap (strings, the argument list) ends the run
// through the error report like any other failure, never through an abort.
void out_of_memory() {
  fail(FailureKind::OutOfMemory);
}

// Returns the arguments. Where the system hands over one raw line, the program splits it;
// where it hands over argv, argv is what the user meant and the line is only shown.
std::vector<std::string> start_up(int argc, char** argv) {
  if (const uint32_t error = platform_start_up(); error != 0) {
    fail_io(error);
  }
  std::fesetround(FE_TONEAREST);
  std::set_new_handler(out_of_memory);
  DecimalSeparator = platform_decimal_separator();
  if (const char* raw = platform_raw_command_line()) {
    RawCommandLine = raw;
    return split_command_line(RawCommandLine);
  }
  RawCommandLine = join_argv(argc, argv);
  return arguments_from_argv(argc, argv);
}

void dispatch(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0] == kHelpWords[0] || arguments[0] == kHelpWords[1]) {
    WriteHelpFile();
    return;
  }
  BasePrimes = take_table(kBasePrimeCount);
  // Arguments after the second are never looked at, and with three or more the second is not
  // taken either.
  OutputFileName = arguments.size() == 2 ? arguments[1] : kDefaultReportName;
  const std::string& word = arguments[0];
  if (word == kTest16Word) {
    SieveTest16(true, OutputFileName);
  } else if (word == kTest20Word) {
    SieveTest20(OutputFileName);
  } else {
    const int32_t n = read_number(word);
    if (n == 0) {
      SieveTest20(OutputFileName);
    } else if (n < 0 || n > kLastBlock) {
      WriteHelpFile();
    } else {
      SieveBlock(n, OutputFileName);
    }
  }
  give_back(BasePrimes);
}

}  // namespace

int main(int argc, char** argv) {
  dispatch(start_up(argc, argv));
  platform_exit(0);
}
