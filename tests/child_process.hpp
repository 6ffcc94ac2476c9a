// SPDX-License-Identifier: MIT
// The child's side of a program run: what it sets up between fork and exec.
#pragma once

#include <string>
#include <vector>

#include "program_runner.hpp"

struct ChildPlan {
  std::string executable;
  std::vector<std::string> argv;
  bool search_path = false;              // look the executable up in PATH (the launcher)
  std::vector<std::string> environment;  // NAME=VALUE entries to set
  std::vector<std::string> unset;        // names to remove from the environment
  std::string directory;                 // the working directory
  int standard_output = -1;              // write ends of the runner's pipes
  int standard_error = -1;
  bool drop_privileges = false;  // become nobody, in nobody's group only
};

// Sets up the descriptors, the environment, the limits and the user, then runs the program.
// Never returns: a step that fails says which on standard error and exits with 126 (127 when
// the program cannot be started), so that the test's failure text names the cause.
[[noreturn]] void become_program(const ChildPlan& plan, const RunSettings& settings);
