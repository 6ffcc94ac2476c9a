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
#include <string_view>

namespace {

constexpr uid_t kNobody = 65534;

std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

bool testing_windows_build() {
  return !setting("KALMIRO_LAUNCHER", kLauncher).empty();
}

std::string program_module_name() {
  return std::filesystem::path(setting("KALMIRO_PROGRAM", kProgramUnderTest)).filename().string();
}

ProgramRun run_kalmiro(const std::vector<std::string>& arguments, const std::string& directory,
                       const RunSettings& settings) {
  std::string program =
      settings.native ? kNativeProgram : setting("KALMIRO_PROGRAM", kProgramUnderTest);
  const std::string launcher = settings.native ? "" : setting("KALMIRO_LAUNCHER", kLauncher);
  std::vector<std::string> environment = settings.environment;
  if (!launcher.empty()) {
    // Only MessageBoxA is traced (the prefix's RelayInclude), which keeps the trace cheap.
    environment.push_back("WINEDEBUG=-all,trace+relay");
    if (*kWinePrefix != '\0') {
      environment.push_back(std::string("WINEPREFIX=") + kWinePrefix);
    }
  }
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
    for (const std::string& entry : environment) {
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
  if (!launcher.empty()) {
    run.standard_error = message_boxes_in_trace(run.standard_error);
  }
  return run;
}

std::string message_boxes_in_trace(const std::string& trace) {
  // A call reads: Call user32.MessageBoxA(OWNER,PTR "TEXT",PTR "TITLE",STYLE) ret=...
  // with the strings escaped as \n, \r, \t, \\, \" and \xx for other bytes.
  constexpr std::string_view kCall = "Call user32.MessageBoxA(";
  std::string boxes;
  for (size_t at = trace.find(kCall); at != std::string::npos; at = trace.find(kCall, at + 1)) {
    size_t cursor = at + kCall.size();
    auto hex_field = [&] {
      const size_t end = trace.find_first_of(", )", cursor);
      std::string field = trace.substr(cursor, end - cursor);
      cursor = end + 1;
      return field;
    };
    auto quoted = [&] {
      std::string text;
      cursor = trace.find('"', cursor) + 1;
      while (cursor < trace.size() && trace[cursor] != '"') {
        char c = trace[cursor++];
        if (c == '\\') {
          const char escaped = trace[cursor++];
          switch (escaped) {
            case 'n':
              c = '\n';
              break;
            case 'r':
              c = '\r';
              break;
            case 't':
              c = '\t';
              break;
            case '\\':
            case '"':
              c = escaped;
              break;
            default:
              c = static_cast<char>(std::stoi(trace.substr(cursor - 1, 2), nullptr, 16));
              ++cursor;
          }
        }
        text.push_back(c);
      }
      cursor += 2;  // the closing quote and the comma
      return text;
    };
    const std::string owner = hex_field();
    hex_field();
    const std::string text = quoted();
    hex_field();
    const std::string title = quoted();
    const std::string style = hex_field();
    if (owner != "00000000" || style != "00002010") {
      boxes += "a message box with owner " + owner + " and style " + style + ": ";
    }
    boxes += title + "\n" + text + "\n";
  }
  return boxes;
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
