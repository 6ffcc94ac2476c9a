// Runs the built program in a directory of its own and reports what it did. The program is
// KALMIRO_PROGRAM from the environment, or the one the test executable was built for;
// KALMIRO_LAUNCHER, when set, runs in front of it. The Windows build runs under wine, whose
// relay trace of MessageBoxA stands in for the error report that Linux writes to stderr.
#pragma once

#include <string>
#include <vector>

// Set per test executable (program_under_test.cpp): the program, the native build beside it,
// the launcher ("" to run the program directly) and the wine prefix for the Windows build.
extern const char* const kProgramUnderTest;
extern const char* const kNativeProgram;
// The native program linked dynamically from the same sources, for preloaded libraries.
extern const char* const kDynamicTwin;
extern const char* const kLauncher;
extern const char* const kWinePrefix;

struct ProgramRun {
  int exit_code = -1;
  std::string standard_output;
  // For the Windows build: each message box as its title, a newline, its text and a newline,
  // as the Linux build writes it.
  std::string standard_error;
};

struct RunSettings {
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  bool unprivileged = false;             // run as nobody when the tests run as root
  bool native = false;                   // run the native build even when testing another
  long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  // Run the dynamically linked twin of the native program, which LD_PRELOAD reaches: the
  // shipped program is linked statically and loads no library.
  bool dynamic_twin = false;
  long address_space_limit = -1;  // RLIMIT_AS in bytes
};

// True when the tests run against the Windows build.
bool testing_windows_build();
// The running program's file name as its error report shows it.
std::string program_module_name();

// Runs the program as "kalmiro ARGUMENTS..." in the directory.
ProgramRun run_kalmiro(const std::vector<std::string>& arguments, const std::string& directory,
                       const RunSettings& settings = {});

// A fresh directory under the system's temporary directory, removed with all it holds.
struct TemporaryDirectory {
  std::string path;
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// The message boxes in a wine relay trace of MessageBoxA, each as "TITLE\nTEXT\n"; a box
// with an owner window or another style than OK, stop icon and task-modal is shown as such.
std::string message_boxes_in_trace(const std::string& trace);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
// The names in the directory, sorted.
std::vector<std::string> directory_entries(const std::string& path);
bool running_as_root();
