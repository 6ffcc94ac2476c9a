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
#include "runs.hpp"
#include "sieve.hpp"

namespace {

// What start-up reads once: the arguments, and what every report's header shows.
struct StartUp {
  std::vector<std::string> arguments;
  std::string command_line;
  StartUpValues start_up;
};

// A failed request of the C++ run-time's own heap (strings, the argument list) ends the run
// through the error report like any other failure, never through an abort.
void out_of_memory() {
  fail(FailureKind::OutOfMemory);
}

// Where the system hands over one raw line, the program splits it; where it hands over argv,
// argv is what the user meant and the line is only shown.
void start_up(int argc, char** argv, StartUp& run) {
  if (const uint32_t error = platform_start_up(); error != 0) {
    fail_io(error);
  }
  // The timer's division and the block's square root round to nearest, whatever the run-time
  // left: the time field and the last base prime of a block depend on it.
  std::fesetround(FE_TONEAREST);
  std::set_new_handler(out_of_memory);
  run.start_up.decimal_separator = platform_decimal_separator();
  if (const char* raw = platform_raw_command_line()) {
    run.command_line = raw;
    run.arguments = split_command_line(run.command_line);
  } else {
    run.command_line = join_argv(argc, argv);
    run.arguments = arguments_from_argv(argc, argv);
  }
  run.start_up.command_line = run.command_line;
}

void dispatch(const StartUp& run) {
  const std::vector<std::string>& arguments = run.arguments;
  if (arguments.empty() || arguments[0] == kHelpWords[0] || arguments[0] == kHelpWords[1]) {
    WriteHelpFile();
    return;
  }
  // The base table is taken for every other first argument, a help word or not, and given
  // back whichever run it was.
  CheckedTable base_primes = take_table(kBasePrimeCount);
  // Arguments after the second are never looked at, and with three or more the second is not
  // taken either.
  const ReportTarget target{arguments.size() == 2 ? arguments[1].c_str() : kDefaultReportName,
                            run.start_up};
  const std::string& word = arguments[0];
  if (word == kTest16Word) {
    SieveTest16(base_primes, target);
  } else if (word == kTest20Word) {
    SieveTest20(base_primes, target);
  } else {
    const int32_t n = read_number(word);
    if (n == 0) {
      SieveTest20(base_primes, target);
    } else if (n < 0 || n > kLastBlock) {
      WriteHelpFile();
    } else {
      SieveBlock(n, base_primes, target);
    }
  }
  give_back(base_primes);
}

}  // namespace

int main(int argc, char** argv) {
  StartUp run;
  start_up(argc, argv, run);
  dispatch(run);
  platform_exit(0);
}
