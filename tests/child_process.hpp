// SPDX-License-Identifier: MIT
// The child's side of a program run: what it sets up between fork and exec.
#pragma once

#include <sys/types.h>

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

// Everything the child needs, made in the parent: the runner forks from many threads, and
// a child of a threaded process may call only async-signal-safe functions until it execs.
class PreparedChild {
 public:
  // Resolves the executable in PATH (or opens it, for fexecve), builds argv and the
  // environment, and looks nobody up.
  PreparedChild(const ChildPlan& plan, const RunSettings& settings);
  ~PreparedChild();
  PreparedChild(const PreparedChild&) = delete;
  PreparedChild& operator=(const PreparedChild&) = delete;

  // Called in the child after fork. Puts the child in a process group of its own and has it
  // killed when the runner ends (PR_SET_PDEATHSIG). Sets up the descriptors, the limits, the mount
  // namespace, the root, the user and the directory, then runs the program. Never returns: a step
  // that fails says which on standard error and exits with 126 (127 when the program cannot be
  // started), so that the test's failure text names the cause.
  [[noreturn]] void become_program() const;

 private:
  std::string executable_;
  int executable_descriptor_ = -1;  // for fexecve
  std::vector<std::string> argument_texts_;
  std::vector<std::string> environment_texts_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  std::string directory_;
  std::string root_;
  bool hidden_proc_;
  int standard_output_;
  int standard_error_;
  long file_size_limit_;
  long address_space_limit_;
  long stack_limit_;
  bool drop_privileges_;
  pid_t runner_;  // the process that forks the child
  uid_t user_ = 0;
  gid_t group_ = 0;
  std::vector<int> closed_descriptors_;
  bool error_closed_;
  std::string enter_failure_;
  std::string run_failure_;
};
