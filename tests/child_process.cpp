// SPDX-License-Identifier: MIT
// Setting up the child of a program run: descriptors, environment, limits, mounts and the
// unprivileged user, each step checked, before the program is executed. What needs the heap
// or the C library's tables is done before the fork.
#include "child_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// The executable as execve needs it: a name without a slash is looked up in PATH, as the
// shell would; one found nowhere stays as it is, so that execve reports it missing.
std::string resolved(const std::string& name, bool search_path) {
  if (!search_path || name.find('/') != std::string::npos) {
    return name;
  }
  const std::string found = find_in_path(name);
  return found.empty() ? name : found;
}

std::string name_of(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// Writes the text whole, as far as the descriptor takes it.
void write_text(int descriptor, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(descriptor, text, left);
    if (written <= 0) {
      return;
    }
    text += written;
    left -= static_cast<size_t>(written);
  }
}

// Says why the run could not start, on the runner's standard error pipe, and gives up.
// Async-signal-safe: strerrordesc_np reads a fixed table, untranslated.
[[noreturn]] void give_up(int error_descriptor, const char* what, int exit_code) {
  const int error = errno;
  if (error_descriptor >= 0) {
    const char* description = strerrordesc_np(error);
    write_text(error_descriptor, "test harness: ");
    write_text(error_descriptor, what);
    write_text(error_descriptor, ": ");
    write_text(error_descriptor, description != nullptr ? description : "unknown error");
    write_text(error_descriptor, "\n");
  }
  _exit(exit_code);
}

}  // namespace

PreparedChild::PreparedChild(const ChildPlan& plan, const RunSettings& settings)
    : executable_(resolved(plan.executable, plan.search_path)),
      argument_texts_(plan.argv),
      directory_(plan.directory),
      root_(settings.root),
      hidden_proc_(settings.hidden_proc),
      standard_output_(plan.standard_output),
      standard_error_(plan.standard_error),
      file_size_limit_(settings.file_size_limit),
      address_space_limit_(settings.address_space_limit),
      stack_limit_(settings.stack_limit),
      drop_privileges_(plan.drop_privileges),
      runner_(getpid()),
      closed_descriptors_(settings.closed_descriptors),
      error_closed_(std::find(closed_descriptors_.begin(), closed_descriptors_.end(), 2) !=
                    closed_descriptors_.end()) {
  // The runner's environment without the names to remove or to set, then the entries; of two
  // entries for one name the later wins.
  auto set_aside = [&](const std::string& name) {
    return std::find(plan.unset.begin(), plan.unset.end(), name) != plan.unset.end() ||
           std::any_of(plan.environment.begin(), plan.environment.end(),
                       [&](const std::string& entry) { return name_of(entry) == name; });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!set_aside(name_of(*entry))) {
      environment_texts_.emplace_back(*entry);
    }
  }
  for (const std::string& entry : plan.environment) {
    std::erase_if(environment_texts_,
                  [&](const std::string& set) { return name_of(set) == name_of(entry); });
    environment_texts_.push_back(entry);
  }
  for (std::string& text : argument_texts_) {
    argv_.push_back(text.data());
  }
  argv_.push_back(nullptr);
  for (std::string& text : environment_texts_) {
    envp_.push_back(text.data());
  }
  envp_.push_back(nullptr);

  if (drop_privileges_) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
      throw std::runtime_error("the system has no user nobody to run the program as");
    }
    user_ = nobody->pw_uid;
    group_ = nobody->pw_gid;
  }
  if (settings.by_descriptor) {
    executable_descriptor_ = open(executable_.c_str(), O_RDONLY | O_CLOEXEC);
    if (executable_descriptor_ < 0) {
      throw std::runtime_error("cannot open " + executable_ + " to start it from its descriptor");
    }
  }
  const std::string as_nobody =
      drop_privileges_ ? " as nobody (is TMPDIR reachable for every user?)" : "";
  enter_failure_ = "cannot enter " + directory_ + as_nobody;
  run_failure_ = "cannot run " + executable_ + as_nobody;
}

PreparedChild::~PreparedChild() {
  if (executable_descriptor_ >= 0) {
    close(executable_descriptor_);
  }
}

void PreparedChild::become_program() const {
  // A process group of its own, which the runner kills with all that the program started.
  setpgid(0, 0);
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(standard_output_, 1) < 0 || dup2(standard_error_, 2) < 0) {
    give_up(standard_error_, "cannot set up the standard descriptors", 126);
  }
  if (file_size_limit_ >= 0) {
    const rlimit limit{static_cast<rlim_t>(file_size_limit_),
                       static_cast<rlim_t>(file_size_limit_)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      give_up(2, "cannot set the file size limit", 126);
    }
  }
  if (address_space_limit_ >= 0) {
    const rlimit limit{static_cast<rlim_t>(address_space_limit_),
                       static_cast<rlim_t>(address_space_limit_)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      give_up(2, "cannot set the address space limit", 126);
    }
  }
  if (stack_limit_ >= 0) {
    // execve sizes the program's stack by this limit.
    const rlimit limit{static_cast<rlim_t>(stack_limit_), static_cast<rlim_t>(stack_limit_)};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) {
      give_up(2, "cannot set the stack limit", 126);
    }
  }
  if (hidden_proc_) {
    // A mount namespace of the child's own, private, so that nothing reaches the system's
    // mounts; an empty read-only tmpfs covers /proc in it.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("kalmiro-test", "/proc", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0) {
      give_up(2, "cannot hide /proc in a mount namespace of the child's own", 126);
    }
  }
  if (!root_.empty() && chroot(root_.c_str()) != 0) {
    give_up(2, "cannot change the root directory", 126);
  }
  if (drop_privileges_) {
    if (setgroups(0, nullptr) != 0 || setgid(group_) != 0 || setuid(user_) != 0) {
      give_up(2, "cannot become the unprivileged user nobody", 126);
    }
  }
  if (chdir(directory_.c_str()) != 0) {
    give_up(2, enter_failure_.c_str(), 126);
  }
  // Killed when the runner's thread ends, however it ends; set after the change of user, which
  // clears it. A runner gone before that has left the program to init: it must not start.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    give_up(2, "cannot have the program killed with the runner", 126);
  }
  if (getppid() != runner_) {
    _exit(126);
  }
  // Closed last, since the steps before may still need to report on standard error.
  for (const int descriptor : closed_descriptors_) {
    close(descriptor);
  }
  if (executable_descriptor_ >= 0) {
    fexecve(executable_descriptor_, argv_.data(), envp_.data());
  } else {
    execve(executable_.c_str(), argv_.data(), envp_.data());
  }
  give_up(error_closed_ ? -1 : 2, run_failure_.c_str(), 127);
}
