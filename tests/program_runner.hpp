// SPDX-License-Identifier: MIT
// Runs the built program in a directory of its own and reports what it did. The program is
// KALMIRO_PROGRAM from the environment, or the one the test executable was built for;
// KALMIRO_LAUNCHER, when set, runs in front of it. The Windows build runs under wine, whose
// relay trace of MessageBoxA stands in for the error report that Linux writes to stderr.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Set per test executable (program_under_test.cpp): the program, the native build beside it,
// the launcher ("" to run the program directly) and the wine prefix for the Windows build.
extern const char* const kProgramUnderTest;
extern const char* const kNativeProgram;
// The native program linked dynamically from the same sources.
extern const char* const kDynamicTwin;
extern const char* const kLauncher;
extern const char* const kWinePrefix;

// A program's arguments after its name.
using Arguments = std::vector<std::string>;

// The size of the program's unit of output: a report or help file goes out in writes of this
// many bytes, so a failed write leaves a whole number of them in the file.
constexpr size_t kChunkSize = 128;

struct ProgramRun {
  int exit_code = -1;  // 128 + the signal for a program that a signal ended
  std::string standard_output;
  // For the Windows build: each message box as its title, a newline, its text and a newline,
  // as the Linux build writes it.
  std::string standard_error;
};

struct RunSettings {
  // Extra NAME=VALUE entries. Every run starts with LC_ALL=C, which an entry may replace.
  std::vector<std::string> environment;
  // Names removed from the environment, LC_ALL among them too.
  std::vector<std::string> unset;
  bool unprivileged = false;            // run as nobody, without supplementary groups, when root
  bool native = false;                  // run the native build even when testing another
  std::string program;                  // run this file instead (natively), when not empty
  long file_size_limit = -1;            // RLIMIT_FSIZE in bytes; SIGXFSZ keeps its default action
  std::vector<int> closed_descriptors;  // any of 0, 1 and 2, closed when the program starts
  bool broken_standard_error = false;   // a pipe whose reading end is closed before the start
  // Run the dynamically linked twin of the native program, whose loader takes stack of its own.
  bool dynamic_twin = false;
  long address_space_limit = -1;  // RLIMIT_AS in bytes
  long stack_limit = -1;          // RLIMIT_STACK in bytes
  // Hide /proc behind an empty file system, in a mount namespace of the program's own (root
  // only: can_hide_proc says whether the system lets the runner).
  bool hidden_proc = false;
  // The program's root directory (root only); the program and the directory are then paths
  // inside it.
  std::string root;
  // Start the program through fexecve, from a descriptor, as a service manager may.
  bool by_descriptor = false;
  std::string argument_zero = "kalmiro";  // the program's argv[0], when run natively
  // How long a run that waits on purpose (for a late reader, on a FIFO) may take; zero: the
  // deadline of its kind of run.
  std::chrono::milliseconds deadline{0};
};

// A kind of run and how long one may take before the runner kills it.
struct RunDeadline {
  const char* kind;  // "native", "sanitized", "wine", "qemu", or "own" for a run's own
  std::chrono::milliseconds limit;
};
// The deadline in words: "10 s, the deadline of a native run" or "60 s, its own deadline".
std::string describe(const RunDeadline& deadline);

// The deadline of a run with these settings: their own when they set one, else the one of the
// table of program_runner.cpp for its kind of run.
RunDeadline run_deadline(const RunSettings& settings = {});
// The deadline of a child forked from the test itself (the seam's), which runs natively.
RunDeadline forked_run_deadline();

// A program started and not yet waited for, in a process group of its own. standard_output and
// standard_error are the reading ends of its pipes; a test may read or close them (set them
// to -1 then). A program that a test leaves unfinished (a failed assertion returns early) is
// killed with its group and waited for when this ends; one whose runner dies goes with it.
// finish_program kills one still running at its deadline, counted from its start, and throws
// ProgramHung.
struct RunningProgram {
  pid_t pid = -1;
  int standard_output = -1;
  int standard_error = -1;
  bool traced = false;                        // standard error holds a wine relay trace
  std::shared_ptr<void> copy_of_the_program;  // kept until the program has ended
  std::string command;                        // what ran, for the messages; "" for a fork
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  RunDeadline deadline = forked_run_deadline();

  RunningProgram() = default;
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&& other) noexcept;
  ~RunningProgram();
};

// True when the tests run against the Windows build.
bool testing_windows_build();
// The wine prefix of the runs as nobody, whom wine lets use only a prefix of nobody's own:
// tests/wine_prefix.sh makes it beside the other when it runs as root.
std::string unprivileged_wine_prefix();
// The running program's file name as its error report shows it.
std::string program_module_name();

// Runs a program in the directory and waits for it: the program under test as "kalmiro
// ARGUMENTS...", or the file that RunSettings::program names (a copy of the program, bash,
// strace) with the arguments.
ProgramRun run_program(const std::vector<std::string>& arguments, const std::string& directory,
                       const RunSettings& settings = {});
// The same in two steps, for tests that act while the program runs.
RunningProgram start_program(const std::vector<std::string>& arguments,
                             const std::string& directory, const RunSettings& settings = {});
ProgramRun finish_program(RunningProgram& running);
// What finish_program and run_program throw for a run that did not end by its deadline, which
// the runner has killed. GoogleTest ends the test with its message; a thread of the test's
// catches it.
struct ProgramHung : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Runs bash with the arguments in the directory, found in PATH; a failure of the test when
// PATH holds no bash.
ProgramRun run_bash(const Arguments& arguments, const std::string& directory);

// The error report for a failure of the kind, as a regular expression that any code address
// matches, for the module name, or when that is "" for the program under test. The message is
// given without its full stop; the name and the message are matched as they are, character
// for character.
std::string failure_pattern(const std::string& kind, const std::string& message,
                            const std::string& module = "");
// The code address that an error report shows, or -1 when the text holds none.
long long reported_address(const std::string& report);

// A fresh directory under the system's temporary directory, removed with all it holds, unless
// the environment sets KALMIRO_KEEP_TEST_DIRECTORIES (a failed test names it). A test killed
// before it could remove it leaves it in the TMPDIR that tests/test_reaper.cpp removes.
struct TemporaryDirectory {
  std::string path;
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// The program as the shell finds it in PATH, or "" when no directory of PATH holds it.
std::string find_in_path(const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
// The names in the directory, sorted.
std::vector<std::string> directory_entries(const std::string& path);
bool running_as_root();
// Whether the runner can hide /proc from a program (RunSettings::hidden_proc); when not, why.
bool can_hide_proc(std::string& reason);
