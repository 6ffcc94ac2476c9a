// Process and file helpers for the end-to-end tests, on POSIX.
#include "program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

// Reads the child's two pipes while it runs, so that neither fills up and stalls it, and
// returns its wait status. Reading stops when the child has exited and its pipes are drained,
// not at their end: processes it leaves behind (wine's services) may hold them open.
int read_until_exit(pid_t child, int first, std::string& first_text, int second,
                    std::string& second_text) {
  pollfd pipes[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  std::string* texts[2] = {&first_text, &second_text};
  int status = 0;
  bool exited = false;
  while (true) {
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
        pipes[i].fd = -1;  // at its end; poll passes over negative descriptors
      }
    }
    if (exited && !got_any) {
      break;
    }
    if (!exited && waitpid(child, &status, WNOHANG) == child) {
      exited = true;
    }
  }
  close(first);
  close(second);
  return status;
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
  const bool native = settings.native || settings.dynamic_twin;
  std::string program = settings.dynamic_twin ? kDynamicTwin
                        : settings.native     ? kNativeProgram
                                              : setting("KALMIRO_PROGRAM", kProgramUnderTest);
  const std::string launcher = native ? "" : setting("KALMIRO_LAUNCHER", kLauncher);
  std::vector<std::string> environment = settings.environment;
  if (!launcher.empty()) {
    // Only MessageBoxA is traced (the prefix's RelayInclude), which keeps the trace cheap.
    environment.push_back("WINEDEBUG=-all,trace+relay");
    if (*kWinePrefix != '\0') {
      environment.push_back(std::string("WINEPREFIX=") + kWinePrefix);
    }
  }
  TemporaryDirectory copy_directory;
  const bool drop_privileges = settings.unprivileged && running_as_root();
  if (drop_privileges) {
    // The build tree may lie where the unprivileged user cannot reach; run a copy instead.
    const std::filesystem::path copy =
        std::filesystem::path(copy_directory.path) / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy);
    chmod(copy_directory.path.c_str(), 0755);
    program = copy.string();
  }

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

  // Pipes rather than files, since a file size limit on the program would cut files too.
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) {
      _exit(126);
    }
    for (const std::string& entry : environment) {
      putenv(const_cast<char*>(entry.c_str()));
    }
    if (settings.file_size_limit >= 0) {
      // Past the limit a write then fails with EFBIG instead of killing the process.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(settings.file_size_limit),
                         static_cast<rlim_t>(settings.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(126);
      }
    }
    if (settings.address_space_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(settings.address_space_limit),
                         static_cast<rlim_t>(settings.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(126);
      }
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
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  const int status =
      read_until_exit(child, out[0], run.standard_output, err[0], run.standard_error);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
