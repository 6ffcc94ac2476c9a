// Process and file helpers for the end-to-end tests, on POSIX.
#include "program_runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr uid_t kNobody = 65534;

std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

ProgramRun run_kalmiro(const std::vector<std::string>& arguments, const std::string& directory,
                       const RunSettings& settings) {
  std::string program = setting("KALMIRO_PROGRAM", KALMIRO_PROGRAM);
  const std::string launcher = setting("KALMIRO_LAUNCHER", "");
  TemporaryDirectory capture;
  const bool drop_privileges = settings.unprivileged && running_as_root();
  if (drop_privileges) {
    // The build tree may lie where the unprivileged user cannot reach; run a copy instead.
    const std::filesystem::path copy =
        std::filesystem::path(capture.path) / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy);
    chmod(capture.path.c_str(), 0755);
    program = copy.string();
  }
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");

  // Natively the program sees the name "kalmiro" as argv[0], so its command line is predictable.
  std::vector<std::string> words;
  if (!launcher.empty()) {
    words = {launcher, program};
  } else {
    words = {"kalmiro"};
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const std::string executable = launcher.empty() ? program : launcher;

  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(126);
    }
    for (const std::string& entry : settings.environment) {
      putenv(const_cast<char*>(entry.c_str()));
    }
    if (drop_privileges) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        _exit(126);
      }
    }
    if (chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    launcher.empty() ? execv(executable.c_str(), argv.data())
                     : execvp(executable.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.standard_output = read_file(out_path);
  run.standard_error = read_file(err_path);
  return run;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kalmiro-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make everything removable first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path, ignored);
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
