// SPDX-License-Identifier: MIT
// The check that a run failed as every failure of the program ends: exit code 1, nothing on
// standard output, and on standard error the error report of the kind with the message, for
// the module name, or when that is "" for the program under test.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "program_runner.hpp"

inline ::testing::AssertionResult ends_in_error_report(const ProgramRun& run,
                                                       const std::string& kind,
                                                       const std::string& message,
                                                       const std::string& module = "") {
  const bool reported =
      std::regex_match(run.standard_error, std::regex(failure_pattern(kind, message, module)));
  if (run.exit_code == 1 && run.standard_output.empty() && reported) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected exit code 1, no standard output and the " << kind << " report \"" << message
         << "\"; got exit code " << run.exit_code << ", standard output "
         << ::testing::PrintToString(run.standard_output) << " and standard error "
         << ::testing::PrintToString(run.standard_error);
}
