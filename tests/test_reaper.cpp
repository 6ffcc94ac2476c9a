// SPDX-License-Identifier: MIT
// Runs one test so that nothing it starts outlives it, however it ends: ctest starts every
// test through this program.
//
//   kalmiro_test_reaper [--if-killed COMMAND...] -- TEST ARGUMENTS...
//
// The process that ctest starts only waits for the result. A watcher, in a session of its own
// and the subreaper of everything the test starts, runs the test with a TMPDIR of its own; it
// is started through a process that ends at once, so that it is not the waiting process's
// child: ctest's timeout kills the test's process and its children. When the test has ended,
// or the waiting process is gone, the watcher kills and reaps every process that the test left
// in its session, zombies too, and removes the TMPDIR. Processes that the test's programs put into
// sessions of their own (wine's server and services, which its prefix owns) are killed only when
// the test was killed, after the --if-killed command (tests/wine_prefix.sh kill) has run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kCannotRun = 127;

// The processes whose parent is this one, with their sessions, from /proc.
struct Child {
  pid_t pid;
  pid_t session;
};

std::vector<Child> children() {
  std::vector<Child> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream stat_file(entry.path() / "stat");
    std::string line;
    std::getline(stat_file, line);
    // pid (name) state ppid pgrp session ...; the name may hold spaces and parentheses.
    const size_t end_of_name = line.rfind(')');
    if (end_of_name == std::string::npos) {
      continue;
    }
    char state = 0;
    long parent = 0;
    long group = 0;
    long session = 0;
    if (std::sscanf(line.c_str() + end_of_name + 1, " %c %ld %ld %ld", &state, &parent, &group,
                    &session) == 4 &&
        parent == getpid()) {
      found.push_back({static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(session)});
    }
  }
  return found;
}

// Reaps whatever has ended; returns false when this process has no child left at all.
bool reap(pid_t test, int& test_status, bool& test_ended) {
  while (true) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended == test) {
      test_status = status;
      test_ended = true;
    } else if (ended == 0) {
      return true;
    } else if (ended < 0) {
      return errno == EINTR;
    }
  }
}

// Kills the children of this process and reaps them, round after round, since the children of
// a killed process become this subreaper's. Children in other sessions are spared unless
// everything must go.
void kill_what_is_left(pid_t test, int& test_status, bool& test_ended, bool everything) {
  const pid_t session = getsid(0);
  while (true) {
    bool any_left = false;
    for (const Child& child : children()) {
      if (everything || child.session == session) {
        kill(child.pid, SIGKILL);
        any_left = true;
      }
    }
    if (!reap(test, test_status, test_ended) || !any_left) {
      return;
    }
    usleep(1000);
  }
}

void remove_tree(const std::string& path, bool test_failed) {
  const char* keep = std::getenv("KALMIRO_KEEP_TEST_DIRECTORIES");
  if (keep != nullptr && *keep != '\0') {
    std::fprintf(stderr, "kalmiro_test_reaper: kept the test's TMPDIR %s\n", path.c_str());
    return;
  }
  std::error_code ignored;
  // A test may leave read-only directories; make every one removable first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path, ignored);
  if (test_failed) {
    std::fprintf(stderr,
                 "kalmiro_test_reaper: removed the test's TMPDIR %s; "
                 "KALMIRO_KEEP_TEST_DIRECTORIES=1 keeps it\n",
                 path.c_str());
  }
}

int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the command and waits for it, in this process's TMPDIR.
void run_and_wait(const std::vector<char*>& command) {
  const pid_t child = fork();
  if (child == 0) {
    execvp(command[0], command.data());
    std::fprintf(stderr, "kalmiro_test_reaper: cannot run %s: %s\n", command[0],
                 std::strerror(errno));
    _exit(kCannotRun);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Runs the test, cleans up after it and writes its exit code into the result pipe.
[[noreturn]] void watch(int waiter_alive, int result, const std::vector<char*>& if_killed,
                        const std::vector<char*>& test_command) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const char* outer = std::getenv("TMPDIR");
  const std::string outer_directory = outer != nullptr && *outer != '\0' ? outer : "/tmp";
  std::string directory = outer_directory + "/kalmiro-test-run-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) {
    std::fprintf(stderr, "kalmiro_test_reaper: cannot make a directory in %s: %s\n",
                 outer_directory.c_str(), std::strerror(errno));
    _exit(kCannotRun);
  }
  // The tests that run a program as an unprivileged user make directories for it in here.
  chmod(directory.c_str(), 0711);
  // Wine's server keeps its directory in the TMPDIR that its prefix was started with.
  setenv("KALMIRO_OUTER_TMPDIR", outer_directory.c_str(), 0);
  setenv("TMPDIR", directory.c_str(), 1);

  const pid_t watcher = getpid();
  const pid_t test = fork();
  if (test == 0) {
    close(waiter_alive);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != watcher) {
      _exit(kCannotRun);
    }
    execvp(test_command[0], test_command.data());
    std::fprintf(stderr, "kalmiro_test_reaper: cannot run %s: %s\n", test_command[0],
                 std::strerror(errno));
    _exit(kCannotRun);
  }
  int test_status = 0;
  bool test_ended = test < 0;
  bool abandoned = false;
  while (!test_ended && !abandoned) {
    pollfd alive{waiter_alive, POLLIN, 0};
    // The waiting process holds the only writing end: it is closed when that process is gone.
    abandoned = poll(&alive, 1, 50) > 0;
    reap(test, test_status, test_ended);
  }
  const bool killed = abandoned || !WIFEXITED(test_status);
  kill_what_is_left(test, test_status, test_ended, false);
  if (killed && !if_killed.empty()) {
    run_and_wait(if_killed);
  }
  kill_what_is_left(test, test_status, test_ended, killed);
  const int code = abandoned ? 128 + SIGKILL : exit_code_of(test_status);
  remove_tree(directory, code != 0);
  const ssize_t written = write(result, &code, sizeof code);
  _exit(written == sizeof code ? code : kCannotRun);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> if_killed;
  int next = 1;
  if (next < argc && std::strcmp(argv[next], "--if-killed") == 0) {
    for (++next; next < argc && std::strcmp(argv[next], "--") != 0; ++next) {
      if_killed.push_back(argv[next]);
    }
    if_killed.push_back(nullptr);
    if (if_killed.size() == 1) {
      if_killed.clear();
    }
  }
  if (next < argc && std::strcmp(argv[next], "--") == 0) {
    ++next;
  }
  if (next >= argc) {
    std::fprintf(stderr, "usage: %s [--if-killed COMMAND...] -- TEST ARGUMENTS...\n", argv[0]);
    return 2;
  }
  const std::vector<char*> test_command(argv + next, argv + argc + 1);

  // The waiting process holds the writing end of alive, the watcher that of result.
  int alive[2];
  int result[2];
  if (pipe2(alive, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) {
    std::perror("kalmiro_test_reaper: pipe");
    return kCannotRun;
  }
  const pid_t starter = fork();
  if (starter < 0) {
    std::perror("kalmiro_test_reaper: fork");
    return kCannotRun;
  }
  if (starter == 0) {
    close(alive[1]);
    close(result[0]);
    setsid();
    const pid_t watcher = fork();
    if (watcher == 0) {
      watch(alive[0], result[1], if_killed, test_command);
    }
    _exit(watcher < 0 ? kCannotRun : 0);
  }
  close(alive[0]);
  close(result[1]);
  while (waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
  }
  int code = kCannotRun;
  ssize_t got = 0;
  while ((got = read(result[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  return got == sizeof code ? code : kCannotRun;
}
