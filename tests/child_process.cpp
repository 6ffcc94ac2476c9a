// SPDX-License-Identifier: MIT
// Setting up the child of a program run: descriptors, environment, file size limit and the
// unprivileged user, each step checked, before the program is executed.
#include "child_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Says why the run could not start, on the runner's standard error pipe, and gives up.
[[noreturn]] void give_up(int error_descriptor, const std::string& what, int exit_code) {
  const std::string text = "test harness: " + what + ": " + std::strerror(errno) + "\n";
  if (error_descriptor >= 0) {
    [[maybe_unused]] const ssize_t ignored = write(error_descriptor, text.data(), text.size());
  }
  _exit(exit_code);
}

}  // namespace

void become_program(const ChildPlan& plan, const RunSettings& settings) {
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(plan.standard_output, 1) < 0 ||
      dup2(plan.standard_error, 2) < 0) {
    give_up(plan.standard_error, "cannot set up the standard descriptors", 126);
  }
  for (const std::string& name : plan.unset) {
    unsetenv(name.c_str());
  }
  for (const std::string& entry : plan.environment) {
    const size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  if (settings.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(settings.file_size_limit),
                       static_cast<rlim_t>(settings.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      give_up(2, "cannot set the file size limit", 126);
    }
  }
  if (settings.address_space_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(settings.address_space_limit),
                       static_cast<rlim_t>(settings.address_space_limit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      give_up(2, "cannot set the address space limit", 126);
    }
  }
  if (plan.drop_privileges) {
    if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) {
      give_up(2, "cannot become the unprivileged user nobody", 126);
    }
  }
  if (chdir(plan.directory.c_str()) != 0) {
    give_up(2,
            "cannot enter " + plan.directory +
                (plan.drop_privileges ? " as nobody (is TMPDIR reachable for every user?)" : ""),
            126);
  }
  std::vector<char*> argv;
  for (const std::string& word : plan.argv) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  // Closed last, since the steps before may still need to report on standard error.
  const bool error_closed =
      std::find(settings.closed_descriptors.begin(), settings.closed_descriptors.end(), 2) !=
      settings.closed_descriptors.end();
  for (const int descriptor : settings.closed_descriptors) {
    close(descriptor);
  }
  plan.search_path ? execvp(plan.executable.c_str(), argv.data())
                   : execv(plan.executable.c_str(), argv.data());
  give_up(error_closed ? -1 : 2,
          "cannot run " + plan.executable +
              (plan.drop_privileges ? " as nobody (is TMPDIR reachable for every user?)" : ""),
          127);
}
