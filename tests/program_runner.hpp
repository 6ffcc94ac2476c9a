// Runs the built program in a directory of its own and reports what it did. The program is
// KALMIRO_PROGRAM from the environment, or the one built beside the tests; KALMIRO_LAUNCHER,
// when set, is run in front of it (such as an emulator).
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  int exit_code = -1;
  std::string standard_output;
  std::string standard_error;
};

struct RunSettings {
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  bool unprivileged = false;             // run as nobody when the tests run as root
};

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

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
// The names in the directory, sorted.
std::vector<std::string> directory_entries(const std::string& path);
bool running_as_root();
