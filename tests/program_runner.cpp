// SPDX-License-Identifier: MIT
// Starting the program under test and collecting what it did, and the file helpers of the
// end-to-end tests, on POSIX.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "child_process.hpp"
#include "wine_trace.hpp"

namespace {

std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Whether this test executable, and so the program built beside it, runs under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using std::chrono_literals::operator""s;

// How long a run may take before the runner kills it, by kind of run: eight times the slowest
// honest run of the kind or more. Measured with KALMIRO_RUN_TIMES under `taskset -c 0,1` beside
// other builds (a load of 12 to 15 on 15 cores), the slowest were: natively 1.3 s (block 2047
// under strace; a plain run takes milliseconds), sanitized 1.2 s (the same), under wine 1.1 s
// (twelve runs at once), under qemu-user 0.27 s (forty at once).
constexpr RunDeadline kRunDeadlines[] = {
    {"native", 10s},
    {"sanitized", 20s},
    {"wine", 15s},
    {"qemu", 15s},
};

RunDeadline deadline_of(const char* kind) {
  for (const RunDeadline& deadline : kRunDeadlines) {
    if (std::string_view(deadline.kind) == kind) {
      return deadline;
    }
  }
  throw std::logic_error(std::string("no deadline for a run of kind ") + kind);
}

// The kind of a run through the launcher: qemu-user's emulators are named qemu-*, anything else
// is wine (tests/wine_run.sh).
const char* launched_kind(const std::string& launcher) {
  return std::filesystem::path(launcher).filename().string().starts_with("qemu") ? "qemu" : "wine";
}

// With KALMIRO_RUN_TIMES=FILE, each run appends a line "KIND SECONDS COMMAND" to the file: the
// measure of the deadlines' table.
void record_run_time(const RunningProgram& running) {
  const char* file = std::getenv("KALMIRO_RUN_TIMES");
  if (file == nullptr || *file == '\0') {
    return;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - running.started;
  std::ostringstream line;
  line << running.deadline.kind << " " << took.count() << " "
       << (running.command.empty() ? "(a forked child)" : running.command) << "\n";
  const std::string text = line.str();
  // One write of an appending descriptor, so that the lines of parallel tests do not mix.
  const int out = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) {
    return;
  }
  // A measuring aid: a line that does not go out shows as a missing one, and fails no test.
  if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror("KALMIRO_RUN_TIMES");
  }
  close(out);
}

// Kills what is left of the program's process group, then reaps the program. Its group's
// number stays taken until the program is reaped, so the kill cannot reach anyone else's.
int end_group(pid_t leader) {
  kill(-leader, SIGKILL);
  int status = 0;
  while (waitpid(leader, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads the child's two pipes while it runs, so that neither fills up and stalls it, and
// returns its wait status. Reading stops when the child has exited and its pipes are drained,
// not at their end: processes it leaves behind (wine's services) may hold them open. A run
// still going at its deadline is killed with its group, and killed says so.
int read_until_exit(const RunningProgram& running, int first, std::string& first_text, int second,
                    std::string& second_text, bool& killed) {
  const pid_t child = running.pid;
  pollfd pipes[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  std::string* texts[2] = {&first_text, &second_text};
  bool exited = false;
  killed = false;
  const auto deadline = running.started + running.deadline.limit;
  while (true) {
    if (!exited && !killed && std::chrono::steady_clock::now() > deadline) {
      kill(-child, SIGKILL);
      killed = true;
    }
    const int ready = poll(pipes, 2, exited ? 0 : 20);
    bool got_any = false;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(pipes[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<size_t>(got));
        got_any = true;
      } else if (got == 0 || errno != EINTR) {
        close(pipes[i].fd);
        pipes[i].fd = -1;  // at its end; poll passes over negative descriptors
      }
    }
    if (exited && !got_any) {
      break;
    }
    // Seen ended but not reaped yet (WNOWAIT), for end_group.
    siginfo_t ended{};
    if (!exited &&
        waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == child) {
      exited = true;
    }
  }
  for (const pollfd& pipe : pipes) {
    if (pipe.fd >= 0) {
      close(pipe.fd);
    }
  }
  record_run_time(running);
  return end_group(child);
}

void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
}

}  // namespace

bool testing_windows_build() {
  return !setting("KALMIRO_LAUNCHER", kLauncher).empty();
}

std::string unprivileged_wine_prefix() {
  return std::string(kWinePrefix) + "-nobody";
}

RunDeadline run_deadline(const RunSettings& settings) {
  if (settings.deadline.count() > 0) {
    return {"own", settings.deadline};
  }
  const bool native = settings.native || settings.dynamic_twin || !settings.program.empty();
  const std::string launcher = native ? "" : setting("KALMIRO_LAUNCHER", kLauncher);
  return deadline_of(!launcher.empty() ? launched_kind(launcher)
                     : kSanitized      ? "sanitized"
                                       : "native");
}

std::string describe(const RunDeadline& deadline) {
  std::ostringstream text;
  text << std::chrono::duration<double>(deadline.limit).count() << " s, ";
  if (std::string_view(deadline.kind) == "own") {
    text << "its own deadline";
  } else {
    text << "the deadline of a " << deadline.kind << " run";
  }
  return text.str();
}

RunDeadline forked_run_deadline() {
  RunSettings native;
  native.native = true;
  return run_deadline(native);
}

std::string program_module_name() {
  return std::filesystem::path(setting("KALMIRO_PROGRAM", kProgramUnderTest)).filename().string();
}

RunningProgram start_program(const std::vector<std::string>& arguments,
                             const std::string& directory, const RunSettings& settings) {
  const bool native = settings.native || settings.dynamic_twin || !settings.program.empty();
  std::string program = !settings.program.empty() ? settings.program
                        : settings.dynamic_twin   ? kDynamicTwin
                        : settings.native         ? kNativeProgram
                                                  : setting("KALMIRO_PROGRAM", kProgramUnderTest);
  const std::string launcher = native ? "" : setting("KALMIRO_LAUNCHER", kLauncher);
  ChildPlan plan;
  plan.directory = directory;
  plan.drop_privileges = settings.unprivileged && running_as_root();
  // A fixed locale, so that the caller's shell does not change the time line.
  plan.environment = {"LC_ALL=C"};
  if (!launcher.empty()) {
    // The launcher (tests/wine_run.sh) sets the rest of wine's environment. Only MessageBoxA is
    // traced (the prefix's RelayInclude), which keeps the trace cheap.
    plan.environment.push_back("WINEDEBUG=-all,trace+relay");
    if (*kWinePrefix != '\0') {
      plan.environment.push_back("WINEPREFIX=" + (plan.drop_privileges ? unprivileged_wine_prefix()
                                                                       : std::string(kWinePrefix)));
    }
  }
  plan.environment.insert(plan.environment.end(), settings.environment.begin(),
                          settings.environment.end());
  for (const std::string& name : settings.unset) {
    std::erase_if(plan.environment,
                  [&](const std::string& entry) { return entry.starts_with(name + "="); });
    plan.unset.push_back(name);
  }

  RunningProgram running;
  running.deadline = run_deadline(settings);
  if (plan.drop_privileges) {
    // The build tree may lie where the unprivileged user cannot reach; run a copy instead.
    auto copy_directory = std::make_shared<TemporaryDirectory>();
    const std::filesystem::path copy =
        std::filesystem::path(copy_directory->path) / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy_directory->path, std::filesystem::perms::owner_all |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::group_exec |
                                                           std::filesystem::perms::others_read |
                                                           std::filesystem::perms::others_exec);
    program = copy.string();
    running.copy_of_the_program = copy_directory;
  }

  // Natively the program sees the name "kalmiro" as argv[0], so its command line is predictable.
  plan.argv = launcher.empty() ? std::vector<std::string>{settings.argument_zero}
                               : std::vector<std::string>{launcher, program};
  plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());
  plan.executable = launcher.empty() ? program : launcher;
  plan.search_path = !launcher.empty();

  // Pipes rather than files, since a file size limit on the program would cut files too.
  int out[2];
  int err[2];
  make_pipe(out);
  make_pipe(err);
  if (settings.broken_standard_error) {
    close(err[0]);
    err[0] = -1;
  }
  plan.standard_output = out[1];
  plan.standard_error = err[1];
  running.command = plan.executable;
  for (size_t i = 1; i < plan.argv.size(); ++i) {
    running.command += " " + plan.argv[i];
  }
  const PreparedChild child(plan, settings);
  running.started = std::chrono::steady_clock::now();
  running.pid = fork();
  if (running.pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (running.pid == 0) {
    child.become_program();
  }
  // The child does the same; whichever comes first, the group exists before anyone kills it.
  setpgid(running.pid, running.pid);
  close(out[1]);
  close(err[1]);
  running.standard_output = out[0];
  running.standard_error = err[0];
  running.traced = !launcher.empty();
  return running;
}

ProgramRun finish_program(RunningProgram& running) {
  ProgramRun run;
  bool killed = false;
  const int status = read_until_exit(running, running.standard_output, run.standard_output,
                                     running.standard_error, run.standard_error, killed);
  running.pid = -1;
  running.standard_output = -1;
  running.standard_error = -1;
  if (killed) {
    running.copy_of_the_program.reset();
    // The test ends here, GoogleTest reporting the message: the rest of it would only wait out
    // more deadlines on the same hang.
    throw ProgramHung((running.command.empty() ? "the program" : running.command) +
                      " did not end within " + describe(running.deadline) +
                      "; the runner killed it");
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (running.traced) {
    run.standard_error = message_boxes_in_trace(run.standard_error);
  }
  running.copy_of_the_program.reset();
  return run;
}

namespace {

// Kills a program that was not finished, with its group, and waits for it.
void abandon(RunningProgram& running) {
  for (int* descriptor : {&running.standard_output, &running.standard_error}) {
    if (*descriptor >= 0) {
      close(*descriptor);
      *descriptor = -1;
    }
  }
  if (running.pid > 0) {
    end_group(running.pid);
    running.pid = -1;
  }
  running.copy_of_the_program.reset();
}

}  // namespace

RunningProgram::RunningProgram(RunningProgram&& other) noexcept {
  *this = std::move(other);
}

RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
  if (this != &other) {
    abandon(*this);
    pid = std::exchange(other.pid, -1);
    standard_output = std::exchange(other.standard_output, -1);
    standard_error = std::exchange(other.standard_error, -1);
    traced = other.traced;
    copy_of_the_program = std::move(other.copy_of_the_program);
    command = std::move(other.command);
    started = other.started;
    deadline = other.deadline;
  }
  return *this;
}

RunningProgram::~RunningProgram() {
  abandon(*this);
}

ProgramRun run_program(const std::vector<std::string>& arguments, const std::string& directory,
                       const RunSettings& settings) {
  RunningProgram running = start_program(arguments, directory, settings);
  return finish_program(running);
}

ProgramRun run_bash(const Arguments& arguments, const std::string& directory) {
  RunSettings settings;
  settings.program = find_in_path("bash");
  if (settings.program.empty()) {
    ADD_FAILURE() << "no bash on PATH";
    return {};
  }
  return run_program(arguments, directory, settings);
}

namespace {

// The text as a regular expression that matches it alone.
std::string literally(const std::string& text) {
  static const std::regex special(R"([\\^$.|?*+()\[\]{}])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace

std::string failure_pattern(const std::string& kind, const std::string& message,
                            const std::string& module) {
  return "Application Error\nException " + kind + " in module " +
         literally(module.empty() ? program_module_name() : module) + " at [0-9A-F]{8}\\.\n" +
         literally(message) + "\\.\n";
}

long long reported_address(const std::string& report) {
  std::smatch match;
  if (!std::regex_search(report, match, std::regex(" at ([0-9A-F]{8})\\.\n"))) {
    return -1;
  }
  return std::stoll(match[1].str(), nullptr, 16);
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kalmiro-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (!setting("KALMIRO_KEEP_TEST_DIRECTORIES", "").empty()) {
    std::fprintf(stderr, "kept the test's directory %s\n", path.c_str());
    return;
  }
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr,
                 "removing the test's directory %s; KALMIRO_KEEP_TEST_DIRECTORIES=1 keeps it\n",
                 path.c_str());
  }
  std::error_code ignored;
  // Tests may leave read-only directories behind, this one too; make everything removable.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path, ignored);
}

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= directories.size()) {
    const size_t end = std::min(directories.find(':', start), directories.size());
    const std::string directory = directories.substr(start, end - start);
    // An empty entry is the working directory, as for the shell.
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::vector<std::string> directory_entries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool running_as_root() {
  return geteuid() == 0;
}

bool can_hide_proc(std::string& reason) {
  if (!running_as_root()) {
    reason = "hiding /proc needs a mount namespace, which needs root";
    return false;
  }
  // A try in a child of its own, whose namespace ends with it.
  const pid_t child = fork();
  if (child == 0) {
    _exit(unshare(CLONE_NEWNS) == 0 &&
                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount("kalmiro-test", "/proc", "tmpfs", MS_RDONLY, nullptr) == 0
              ? 0
              : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    reason = "the system refuses a mount namespace with /proc covered (a container?)";
    return false;
  }
  return true;
}
