// SPDX-License-Identifier: MIT
// Names that stand for the program's own descriptors (/dev/stdout, /dev/fd/N, ...), run from
// bash as users type them: the report goes through the descriptor, at its offset and with its
// flags, neither locked nor emptied; a descriptor that cannot take it ends in the error report
// that opening the name gives. Every spelling that the kernel resolves to one of the program's
// descriptor links counts, relative ones, long ones and links that change meanwhile among them;
// plain files that look like such names, and other processes' descriptors, are files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failure_check.hpp"
#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

constexpr uint32_t kBlockSpan = uint32_t{1} << 20;

// Bash with `kalmiro` on PATH standing for the native program, so that line 1 of a report
// reads as the user's command line.
RunSettings bash_settings() {
  RunSettings shell;
  shell.program = find_in_path("bash");
  shell.argument_zero = "bash";
  const std::string programs = std::filesystem::path(KALMIRO_NATIVE_PROGRAM).parent_path();
  const char* path = std::getenv("PATH");
  shell.environment = {"PATH=" + programs + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
  return shell;
}

// Starts the script under that bash in the directory.
RunningProgram start_in_bash(const std::string& script, const TemporaryDirectory& directory) {
  const RunSettings shell = bash_settings();
  if (shell.program.empty()) {
    ADD_FAILURE() << "no bash on PATH";
  }
  return start_program({"-c", "set -e; " + script}, directory.path, shell);
}

ProgramRun run_in_bash(const std::string& script, const TemporaryDirectory& directory) {
  RunningProgram running = start_in_bash(script, directory);
  return finish_program(running);
}

// A descriptor of the test's that the scripts' programs inherit: the number that the shell's
// redirections name.
std::string inherited(int descriptor) {
  EXPECT_EQ(fcntl(descriptor, F_SETFD, 0), 0);
  return std::to_string(descriptor);
}

// Reads the reports that follow one another from the offset on, each as long as the count on
// its line 2 says, until the text ends or holds no more header lines.
std::vector<std::string> reports_from(const std::string& text, size_t offset) {
  std::vector<std::string> reports;
  const std::string count_prefix = "\r\n//  Count  :  ";
  while (text.compare(offset, 4, "//  ") == 0) {
    const size_t count_at = text.find(count_prefix, offset);
    if (count_at == std::string::npos) {
      break;
    }
    const long lines = std::stol(text.substr(count_at + count_prefix.size())) + 3;
    size_t end = offset;
    for (long line = 0; line < lines && end != std::string::npos; ++line) {
      end = text.find("\r\n", end);
      end = end == std::string::npos ? end : end + 2;
    }
    if (end == std::string::npos) {
      break;
    }
    reports.push_back(text.substr(offset, end - offset));
    offset = end;
  }
  return reports;
}

// Holds an open file description lock on the whole file, as another Kalmiro run would.
struct HeldLock {
  int descriptor;
  explicit HeldLock(const std::string& file) : descriptor(open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(descriptor, F_OFD_SETLK, &lock), 0) << file;
  }
  ~HeldLock() { close(descriptor); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
};

TEST(DescriptorNames, TheReportGoesOnWhereTheDescriptorStands) {
  struct Case {
    std::string script;
    std::string name;              // the report's name on the command line
    std::vector<uint32_t> blocks;  // the blocks of the reports, in the file's order
    std::string head;              // what the file holds before the reports
    std::string tail;              // and after them
  };
  // log.txt holds "precious" and a lock of another run when each script starts.
  const Case cases[] = {
      {"kalmiro 1 /dev/stdout >>log.txt", "/dev/stdout", {1}, "precious\n", ""},
      {"for b in 1 2 3; do kalmiro $b /dev/stdout; done >log.txt",
       "/dev/stdout",
       {1, 2, 3},
       "",
       ""},
      {"(echo header; kalmiro 1 /dev/stdout; echo trailer) >log.txt",
       "/dev/stdout",
       {1},
       "header\n",
       "trailer\n"},
      {"kalmiro 1 /dev/fd/3 3>>log.txt", "/dev/fd/3", {1}, "precious\n", ""},
      {"kalmiro 2 /proc/self/fd/12 12>>log.txt", "/proc/self/fd/12", {2}, "precious\n", ""},
      {"kalmiro 1 /dev/stderr 2>>log.txt", "/dev/stderr", {1}, "precious\n", ""},
      {"kalmiro 1 /dev/stdin 0>>log.txt", "/dev/stdin", {1}, "precious\n", ""},
      // Other spellings of the same names, and the program's own /proc entries.
      {"kalmiro 1 /dev//stdout >>log.txt", "/dev//stdout", {1}, "precious\n", ""},
      {"kalmiro 1 /dev/./stdout >>log.txt", "/dev/./stdout", {1}, "precious\n", ""},
      {"kalmiro 1 //dev/stdout >>log.txt", "//dev/stdout", {1}, "precious\n", ""},
      {"ln -s /dev/stdout out; kalmiro 1 out >>log.txt; rm out", "out", {1}, "precious\n", ""},
      {"kalmiro 1 /proc/thread-self/fd/1 >>log.txt",
       "/proc/thread-self/fd/1",
       {1},
       "precious\n",
       ""},
      {"exec kalmiro 1 /proc/$$/fd/1 >>log.txt", "/proc/<pid>/fd/1", {1}, "precious\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TemporaryDirectory directory;
    write_file(directory.file("log.txt"), "precious\n");
    const HeldLock lock(directory.file("log.txt"));
    const ProgramRun run = run_in_bash(c.script, directory);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string text = read_file(directory.file("log.txt"));
    ASSERT_EQ(text.substr(0, c.head.size()), c.head);
    const std::vector<std::string> reports = reports_from(text, c.head.size());
    ASSERT_EQ(reports.size(), c.blocks.size()) << text.substr(0, 200);
    size_t length = c.head.size();
    for (size_t i = 0; i < reports.size(); ++i) {
      const uint32_t low = c.blocks[i] * kBlockSpan;
      Report report;
      ASSERT_TRUE(parse_report(reports[i], report));
      // $$ of a shell that execs the program is the program's own number.
      const std::string line =
          std::regex_replace(report.command_line, std::regex("/proc/[0-9]+/"), "/proc/<pid>/");
      EXPECT_EQ(line, "kalmiro " + std::to_string(c.blocks[i]) + " " + c.name);
      EXPECT_TRUE(lists_exactly_the_primes(report, low, low + kBlockSpan - 1));
      length += reports[i].size();
    }
    EXPECT_EQ(text.substr(length), c.tail);
    EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{"log.txt"});
  }
}

// What log.txt holds before each script of the classes below: a line that a `>>` must keep.
const std::string kKept = "KEEP\r\n";

// Runs the script in a fresh directory whose log.txt holds kKept (the script's $log names it
// absolutely), and checks that the file holds kKept and then the whole report of the block, or
// when `appended` is false, kKept alone.
void expect_log_after(const std::string& script, bool appended, uint32_t block = 1) {
  SCOPED_TRACE(script);
  TemporaryDirectory directory;
  write_file(directory.file("log.txt"), kKept);
  const ProgramRun run = run_in_bash("log=\"$PWD/log.txt\"; " + script, directory);
  const std::string text = read_file(directory.file("log.txt"));
  ASSERT_EQ(text.substr(0, kKept.size()), kKept) << "log.txt was emptied";
  if (!appended) {
    EXPECT_EQ(text, kKept);
    return;
  }
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::vector<std::string> reports = reports_from(text, kKept.size());
  ASSERT_EQ(reports.size(), 1u) << text.substr(0, 200);
  EXPECT_EQ(kKept.size() + reports[0].size(), text.size());
  Report report;
  ASSERT_TRUE(parse_report(reports[0], report));
  EXPECT_TRUE(lists_exactly_the_primes(report, block * kBlockSpan, (block + 1) * kBlockSpan - 1));
}

// The kernel resolves a relative name from the current directory, which may be /, /proc, /dev
// or a process's own /proc directory: every such spelling of a descriptor's link is the
// descriptor, as are links on the way and the process's /proc/self/cwd and /proc/self/root.
TEST(DescriptorNames, RelativeSpellingsReachTheDescriptor) {
  const char* const scripts[] = {
      "cd / && kalmiro 1 proc/self/fd/1 >>\"$log\"",
      "cd / && kalmiro 1 dev/stdout >>\"$log\"",
      "cd / && kalmiro 1 ./dev/fd/../fd/1 >>\"$log\"",
      "cd /proc && kalmiro 1 self/fd/1 >>\"$log\"",
      "cd /proc && kalmiro 1 thread-self/fd/1 >>\"$log\"",
      "cd /dev && kalmiro 1 stdout >>\"$log\"",
      "cd /dev && kalmiro 1 fd/1 >>\"$log\"",
      "sh -c 'cd /dev/fd && exec kalmiro 1 1' >>\"$log\"",
      "sh -c 'cd /proc/$$ && exec kalmiro 1 fd/1' >>\"$log\"",
      "sh -c 'cd /proc/$$/fd && exec kalmiro 1 ../fd/1' >>\"$log\"",
      "sh -c 'cd /proc/$$/task/$$ && exec kalmiro 1 fd/1' >>\"$log\"",
      "ln -s /dev/stdout out && kalmiro 1 out >>\"$log\"",
      "ln -s /dev/stdout out && mkdir sub && cd sub && kalmiro 1 ../out >>\"$log\"",
      "ln -s /dev/stdout out && mkdir sub && kalmiro 1 sub/../out >>\"$log\"",
      "ln -s /dev dev && kalmiro 1 dev/fd/3 3>>\"$log\"",
      "ln -s /dev dev && kalmiro 1 dev/stderr 2>>\"$log\"",
      "ln -s /dev dev && mkdir sub && cd sub && kalmiro 1 ../dev/stdin 0>>\"$log\"",
      "ln -s /proc/self p && kalmiro 1 p/fd/1 >>\"$log\"",
      "ln -s /dev/stdout out && kalmiro 1 /proc/self/cwd/out >>\"$log\"",
      "cd / && kalmiro 1 /proc/self/cwd/dev/stdout >>\"$log\"",
      "kalmiro 1 /proc/self/root/dev/stdout >>\"$log\"",
      "kalmiro 1 /dev/../dev/stdout >>\"$log\"",
  };
  for (const char* script : scripts) {
    expect_log_after(script, true);
  }
}

// A name as long as the kernel takes (4095 bytes, PATH_MAX with its NUL), and a current
// directory deeper than PATH_MAX, which getcwd cannot name: the kernel resolves them all.
TEST(DescriptorNames, NamesAsLongAsTheKernelTakesReachTheDescriptor) {
  // A directory of 200-byte names, 25 deep, made and removed a step at a time.
  const std::string deep =
      "d=$(printf '%0200d' 0); top=$PWD; for i in $(seq 25); do mkdir \"$d\" && cd \"$d\"; done; "
      "ln -s /dev/stdout ../lnk; ";
  const std::string undo = " || status=$?; cd \"$top\" && rm -rf \"$d\"; exit ${status:-0}";
  const char* const scripts[] = {
      // 4084 and 4085 slashes and dev/stdout: 4094 and 4095 bytes.
      "kalmiro 1 \"$(printf '%4084s' '' | tr ' ' /)dev/stdout\" >>\"$log\"",
      "kalmiro 1 \"$(printf '%4085s' '' | tr ' ' /)dev/stdout\" >>\"$log\"",
      // "./" 2046 times and a link to /dev/stdout: 4095 bytes, relative.
      "ln -s /dev/stdout out && kalmiro 1 \"$(printf '%2046s' '' | sed 's| |./|g')out\" "
      ">>\"$log\"",
      "ln -s /dev/stdout out && kalmiro 1 \"$(printf '%2044s' '' | sed 's| |./|g')./out\" "
      ">>\"$log\"",
  };
  for (const char* script : scripts) {
    expect_log_after(script, true);
  }
  expect_log_after(deep + "kalmiro 1 ../lnk >>\"$log\"" + undo, true);
  expect_log_after(deep + "kalmiro 1 ./../lnk >>\"$log\"" + undo, true);
  // One byte more than the kernel takes: "I/O error 206.", and nothing is touched.
  TemporaryDirectory directory;
  write_file(directory.file("log.txt"), kKept);
  EXPECT_TRUE(ends_in_error_report(
      run_in_bash("kalmiro /test16 \"$(printf '%4086s' '' | tr ' ' /)dev/stdout\" >>log.txt",
                  directory),
      "EInOutError", "I/O error 206"));
  EXPECT_EQ(read_file(directory.file("log.txt")), kKept);
}

// Names that the walk of a text took for a descriptor's are files where the kernel says so:
// ./dev/stdout that is a plain file is replaced, and one whose directory is missing fails as
// any such name does. A file's name that reaches the file a descriptor holds is that file.
TEST(DescriptorNames, PlainFilesThatLookLikeDescriptorNamesAreFiles) {
  struct Case {
    std::string script;
    std::string file;  // where the report goes; "" for a run that fails with "Invalid filename"
  };
  const Case cases[] = {
      {"mkdir -p dev && echo plain >dev/stdout && kalmiro 1 ./dev/stdout >>\"$log\"", "dev/stdout"},
      {"mkdir -p dev sub && echo plain >dev/stdout && kalmiro 1 sub/../dev/stdout >>\"$log\"",
       "dev/stdout"},
      {"mkdir -p dev && echo plain >dev/stdout && kalmiro 1 dev/stdout >>\"$log\"", "dev/stdout"},
      {"mkdir -p proc/self/fd && echo plain >proc/self/fd/1 && kalmiro 1 ./proc/self/fd/1 "
       ">>\"$log\"",
       "proc/self/fd/1"},
      {"mkdir -p dev/fd && echo plain >dev/fd/1 && kalmiro 1 $PWD/dev/fd/1 >>\"$log\"", "dev/fd/1"},
      {"kalmiro 1 ./dev/stdout >>\"$log\"", ""},
      {"kalmiro 1 dev/stdout >>\"$log\"", ""},
      {"kalmiro 1 ./proc/self/fd/1 >>\"$log\"", ""},
      // A new file through /proc/self/cwd, which is no descriptor's.
      {"kalmiro 1 /proc/self/cwd/new.txt >>\"$log\"", "new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TemporaryDirectory directory;
    write_file(directory.file("log.txt"), kKept);
    const ProgramRun run = run_in_bash("log=\"$PWD/log.txt\"; " + c.script + "; true", directory);
    EXPECT_EQ(read_file(directory.file("log.txt")), kKept);
    if (c.file.empty()) {
      EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "Invalid filename"));
      continue;
    }
    EXPECT_EQ(run.standard_error, "");
    Report report;
    ASSERT_TRUE(parse_report(read_file(directory.file(c.file)), report));
    EXPECT_TRUE(lists_exactly_the_primes(report, kBlockSpan, 2 * kBlockSpan - 1));
  }
  // A file's name, plain or through /proc/self/cwd, names the file even when the `>>` holds it:
  // it is replaced.
  for (const char* script : {"kalmiro 1 log.txt >>log.txt", "kalmiro 1 ./log.txt >>log.txt",
                             "kalmiro 1 /proc/self/cwd/log.txt >>log.txt",
                             "kalmiro 1 \"/proc/self/root$PWD/log.txt\" >>log.txt"}) {
    SCOPED_TRACE(script);
    TemporaryDirectory directory;
    write_file(directory.file("log.txt"), kKept);
    ASSERT_EQ(run_in_bash(script, directory).exit_code, 0);
    Report report;
    ASSERT_TRUE(parse_report(read_file(directory.file("log.txt")), report));
    EXPECT_TRUE(lists_exactly_the_primes(report, kBlockSpan, 2 * kBlockSpan - 1));
  }
}

// In a PID namespace that kept the parent's /proc, the program's PID as that /proc shows it is
// its own: /proc/PID/fd/1 with it is the descriptor.
TEST(DescriptorNames, InAPidNamespaceTheProcThatTheProgramSeesDecides) {
  TemporaryDirectory probe;
  if (find_in_path("unshare").empty() || run_in_bash("unshare -pf true", probe).exit_code != 0) {
    GTEST_SKIP() << "no PID namespace for the test here (unshare -pf needs root or a user "
                    "namespace)";
  }
  // The shell's PID as /proc shows it: that of its child's parent.
  const std::string own = "p=$(cut -d\" \" -f4 /proc/self/stat); exec kalmiro 1 ";
  for (const std::string name : {"/proc/$p/fd/1", "/proc/$p/task/$p/fd/1", "/proc/self/fd/1"}) {
    expect_log_after("unshare -pf bash -c '" + own + name + "' >>\"$log\"", true);
  }
}

// There /proc/1/fd/1 is the parent namespace's init, not the program (PID 1 of its own
// namespace), and is opened by its name. The init is the test's own: a shell that is PID 1 of
// a namespace with its own /proc and holds init.txt, never the machine's init or that of a
// container the suite runs in, whose output the run would replace.
TEST(DescriptorNames, InAPidNamespaceTheParentsInitIsOpenedByItsName) {
  TemporaryDirectory directory;
  if (find_in_path("unshare").empty() ||
      run_in_bash("unshare -pf --mount-proc true", directory).exit_code != 0) {
    GTEST_SKIP() << "no PID namespace with a /proc of its own here (unshare -pf --mount-proc "
                    "needs root or a user namespace)";
  }
  write_file(directory.file("log.txt"), kKept);
  const ProgramRun run = run_in_bash(
      "unshare -pf --mount-proc bash -c \"exec >init.txt; "
      "unshare -pf bash -c 'exec kalmiro 1 /proc/1/fd/1' >>log.txt\"",
      directory);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(read_file(directory.file("log.txt")), kKept);
  Report report;
  ASSERT_TRUE(parse_report(read_file(directory.file("init.txt")), report));
  EXPECT_TRUE(lists_exactly_the_primes(report, kBlockSpan, 2 * kBlockSpan - 1));
}

// A link that flips between /dev/stdout and a file's name while the runs open it: each run
// appends its whole report or writes real.txt, or is refused when the name changed between its
// looks, and none empties app.txt. 1000 runs of the static program and of the dynamic one, in
// scripts of 100 runs each; bash counts what each run did.
TEST(DescriptorNames, ALinkFlippedDuringTheOpenNeverEmptiesTheFile) {
  TemporaryDirectory directory;
  // The size of one report of /test16 named L, what each appending run adds.
  ASSERT_EQ(run_in_bash("kalmiro /test16 L", directory).exit_code, 0);
  const size_t report_size = read_file(directory.file("L")).size();
  ASSERT_GT(report_size, 0u);
  std::filesystem::remove(directory.file("L"));
  // Flips until the test ends, however it ends.
  struct Flipper {
    std::atomic<bool> flipping{true};
    std::thread thread;
    ~Flipper() {
      flipping = false;
      thread.join();
    }
  } flipper;
  flipper.thread = std::thread([&directory, &flipper] {
    const std::string link = directory.file("L");
    const std::string spare = directory.file("L.new");
    for (bool to_descriptor = true; flipper.flipping; to_descriptor = !to_descriptor) {
      if (symlink(to_descriptor ? "/dev/stdout" : "real.txt", spare.c_str()) == 0) {
        rename(spare.c_str(), link.c_str());
      }
    }
  });
  const std::string each_run =
      "for i in $(seq 100); do printf 'KEEP\\r\\n' >app.txt; rm -f real.txt; "
      "kalmiro /test16 L >>app.txt 2>/dev/null && status=0 || status=$?; "
      "IFS= read -r first <app.txt; size=$(wc -c <app.txt); "
      "if [ \"$first\" != $'KEEP\\r' ]; then echo emptied; "
      "elif [ $status != 0 ]; then echo refused; "
      "elif [ $size = " +
      std::to_string(kKept.size() + report_size) +
      " ]; then echo appended; "
      "elif [ $size = 6 ] && [ -s real.txt ]; then echo elsewhere; "
      "else echo \"broken: $size bytes\"; fi; done";
  for (const char* program : {KALMIRO_NATIVE_PROGRAM, KALMIRO_DYNAMIC_TWIN}) {
    SCOPED_TRACE(program);
    std::map<std::string, int> outcomes;
    for (int script = 0; script < 10; ++script) {
      // Both are named kalmiro, so that their reports are of one size.
      const ProgramRun run = run_in_bash(
          "PATH=" + std::filesystem::path(program).parent_path().string() + ":$PATH; " + each_run,
          directory);
      ASSERT_EQ(run.exit_code, 0) << run.standard_error;
      std::istringstream lines(run.standard_output);
      for (std::string line; std::getline(lines, line);) {
        ++outcomes[line];
      }
    }
    std::ostringstream seen;
    for (const auto& [outcome, runs] : outcomes) {
      seen << outcome << ": " << runs << "; ";
    }
    RecordProperty(std::filesystem::path(program).parent_path().filename().string() + "_runs",
                   seen.str());
    std::cout << program << ": " << seen.str() << "\n";
    EXPECT_EQ(outcomes["emptied"], 0) << seen.str();
    EXPECT_EQ(outcomes["appended"] + outcomes["elsewhere"] + outcomes["refused"], 1000)
        << seen.str();
  }
}

// A descriptor that the program may write but whose file it may not open (root opened it for a
// program that runs as nobody): every spelling of its link is written through it, which shows
// that the look and the probe open no file for writing; the file's own name is refused.
TEST(DescriptorNames, ADescriptorWhoseFileTheProgramMayNotOpenIsWrittenThrough) {
  if (!running_as_root()) {
    GTEST_SKIP() << "only root can hand a program a descriptor of a file it may not open";
  }
  TemporaryDirectory directory;
  ASSERT_EQ(chmod(directory.path.c_str(), 0777), 0);
  const std::string file = directory.file("root.txt");
  write_file(file, kKept);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  const int descriptor = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const std::string number = inherited(descriptor);
  RunSettings as_nobody;
  as_nobody.unprivileged = true;
  for (const std::string& name :
       {"/dev/fd/" + number, "/dev/../dev/fd/" + number, "/proc/self/root/dev/fd/" + number}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ftruncate(descriptor, 0), 0);
    ASSERT_EQ(write(descriptor, kKept.data(), kKept.size()), static_cast<ssize_t>(kKept.size()));
    const ProgramRun run = run_program({"1", name}, directory.path, as_nobody);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string text = read_file(file);
    ASSERT_EQ(text.substr(0, kKept.size()), kKept);
    Report report;
    ASSERT_TRUE(parse_report(text.substr(kKept.size()), report));
    EXPECT_TRUE(lists_exactly_the_primes(report, kBlockSpan, 2 * kBlockSpan - 1));
  }
  EXPECT_TRUE(ends_in_error_report(run_program({"1", file}, directory.path, as_nobody),
                                   "EInOutError", "File access denied"));
  close(descriptor);
}

TEST(DescriptorNames, IntoAPipeTheReportIsWhole) {
  TemporaryDirectory directory;
  const ProgramRun run = run_program({"2", "/dev/stdout"}, directory.path);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  Report report;
  ASSERT_TRUE(parse_report(run.standard_output, report));
  EXPECT_EQ(report.command_line, "kalmiro 2 /dev/stdout");
  EXPECT_TRUE(lists_exactly_the_primes(report, 2 * kBlockSpan, 3 * kBlockSpan - 1));
  EXPECT_TRUE(directory_entries(directory.path).empty());
}

TEST(DescriptorNames, ADescriptorThatCannotTakeTheReportEndsInTheOpensError) {
  // A socket that the shell can give to the program as standard output. Its other end is
  // closed, so that a program that wrote to it would fail at once, not wait for a reader.
  int socket_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_ends), 0);
  ASSERT_EQ(fcntl(socket_ends[0], F_SETFD, 0), 0);
  close(socket_ends[1]);
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      // Not open: as /proc finds no such entry. A standard descriptor closed at start holds
      // the program's own place holder, which is not the user's either.
      {"kalmiro /test16 /dev/stdout >&-", "Invalid filename"},
      {"kalmiro /test16 /dev/fd/7 7>&-", "Invalid filename"},
      {"kalmiro /test16 /proc/self/fd/7 7>&-", "Invalid filename"},
      // /proc spells a number without leading zeros, so this names no descriptor.
      {"kalmiro /test16 /dev/fd/03 3>>log.txt", "Invalid filename"},
      // Open for reading only, or on a directory: no writing there.
      {"kalmiro /test16 /dev/fd/3 3<log.txt", "File access denied"},
      {"kalmiro /test16 /dev/stdin <log.txt", "File access denied"},
      {"kalmiro /test16 /dev/fd/3 3<.", "File access denied"},
      // A socket, which /proc does not open.
      {"kalmiro /test16 /dev/stdout >&" + std::to_string(socket_ends[0]), "I/O error 55"},
      // The same through names that the kernel resolves.
      {"cd / && kalmiro /test16 proc/self/fd/1 >&-", "Invalid filename"},
      {"cd / && kalmiro /test16 proc/self/fd/7 7>&-", "Invalid filename"},
      {"cd / && kalmiro /test16 dev/fd/3 3<\"$OLDPWD/log.txt\"", "File access denied"},
      {"cd /dev && kalmiro /test16 stdin <\"$OLDPWD/log.txt\"", "File access denied"},
      {"cd / && kalmiro /test16 dev/stdout >&" + std::to_string(socket_ends[0]), "I/O error 55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TemporaryDirectory directory;
    write_file(directory.file("log.txt"), "precious\n");
    EXPECT_TRUE(ends_in_error_report(run_in_bash(c.script, directory), "EInOutError", c.message));
    const std::string kept = read_file(directory.file("log.txt"));
    EXPECT_TRUE(kept == "precious\n") << "log.txt holds " << kept.size()
                                      << " bytes: " << ::testing::PrintToString(kept.substr(0, 40));
    EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{"log.txt"});
  }
  close(socket_ends[0]);
}

// A real limit of descriptors (RLIMIT_NOFILE, set by bash's ulimit): no descriptor is left for
// the program's copy, as an open of a file's name finds none. A limit at the lowest number the
// copy may take gives EINVAL, one at the next EMFILE.
TEST(DescriptorNames, UnderADescriptorLimitTheCopyFailsAsAnOpenDoes) {
  if (KALMIRO_SANITIZED || !KALMIRO_STATIC_PROGRAM) {
    GTEST_SKIP() << "a dynamically linked program cannot open its libraries under the limit";
  }
  for (const char* script :
       {"exec >>log.txt; ulimit -n 3; exec kalmiro /test16 /dev/stdout",
        "exec >>log.txt 3<log.txt; ulimit -n 4; exec kalmiro /test16 /dev/stdout",
        "ulimit -n 3; exec kalmiro /test16 log.txt"}) {
    SCOPED_TRACE(script);
    TemporaryDirectory directory;
    write_file(directory.file("log.txt"), "precious\n");
    EXPECT_TRUE(
        ends_in_error_report(run_in_bash(script, directory), "EInOutError", "Too many open files"));
    EXPECT_EQ(read_file(directory.file("log.txt")), "precious\n");
    EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{"log.txt"});
  }
}

// Where no /proc is mounted (a bare chroot), its names still stand for the descriptors, as bash
// takes them.
TEST(DescriptorNames, WithoutProcItsNamesStillStandForTheDescriptors) {
  std::string reason = "the sanitizers' run-time needs /proc itself";
  if (KALMIRO_SANITIZED || !can_hide_proc(reason)) {
    GTEST_SKIP() << reason;
  }
  for (const char* name :
       {"/proc/self/fd/1", "/proc/thread-self/fd/1", "/dev/fd/1", "/proc//self/./fd/1"}) {
    SCOPED_TRACE(name);
    TemporaryDirectory directory;
    RunSettings settings;
    settings.hidden_proc = true;
    const ProgramRun run = run_program({"2", name}, directory.path, settings);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    Report report;
    ASSERT_TRUE(parse_report(run.standard_output, report));
    EXPECT_TRUE(lists_exactly_the_primes(report, 2 * kBlockSpan, 3 * kBlockSpan - 1));
    EXPECT_TRUE(directory_entries(directory.path).empty());
  }
}

// /proc/PID/fd/N of another process, the shell's $$, is that process's descriptor: the name of
// whatever it has open, which the program opens as a file's name.
TEST(DescriptorNames, AnotherProcesssDescriptorIsOpenedByItsName) {
  {
    // The shell's descriptor 3 is log.txt, which is replaced as any file is, not appended to.
    TemporaryDirectory directory;
    write_file(directory.file("log.txt"), "precious\n");
    const ProgramRun run = run_in_bash("exec 3>>log.txt; kalmiro 2 /proc/$$/fd/3; true", directory);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    Report report;
    ASSERT_TRUE(parse_report(read_file(directory.file("log.txt")), report));
    EXPECT_TRUE(lists_exactly_the_primes(report, 2 * kBlockSpan, 3 * kBlockSpan - 1));
  }
  {
    // The `>>` is the program's own descriptor 1, not the shell's: the report goes to the
    // shell's standard output, and log.txt keeps what it held.
    TemporaryDirectory directory;
    write_file(directory.file("log.txt"), "precious\n");
    const ProgramRun run = run_in_bash("kalmiro 2 /proc/$$/fd/1 >>log.txt; true", directory);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    Report report;
    ASSERT_TRUE(parse_report(run.standard_output, report));
    EXPECT_TRUE(lists_exactly_the_primes(report, 2 * kBlockSpan, 3 * kBlockSpan - 1));
    EXPECT_EQ(read_file(directory.file("log.txt")), "precious\n");
  }
}

// The test is the late reader: it reads nothing until the pipe is full, so that the program's
// next write finds no room (EAGAIN). A program that does not wait for room ends there.
TEST(DescriptorNames, ANonBlockingPipeWhoseReaderComesLateGetsTheWholeReport) {
  TemporaryDirectory directory;
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const int reader = ends[0];
  const int writer = ends[1];
  const int flags = fcntl(writer, F_GETFL) | O_NONBLOCK;
  ASSERT_EQ(fcntl(writer, F_SETFL, flags), 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, O_NONBLOCK), 0);  // the reader's own open file, not shared
  RunningProgram running =
      start_in_bash("exec kalmiro 1 /dev/stdout >&" + inherited(writer), directory);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // The program's standard error hangs up when it has ended.
  pollfd ends_polled[2] = {{running.standard_error, POLLIN, 0}, {reader, POLLIN, 0}};
  const auto program_ended = [&] { return (ends_polled[0].revents & POLLHUP) != 0; };
  // Both waits end at the run's deadline: a program that hangs fails the test there.
  const auto deadline = running.started + running.deadline.limit;
  const auto past_deadline = [&] { return std::chrono::steady_clock::now() > deadline; };
  const std::string hung = "the run did not end within " + describe(running.deadline);
  constexpr int kPollMilliseconds = 20;
  int held = 0;
  while (ioctl(reader, FIONREAD, &held) == 0 && held < capacity &&
         (poll(ends_polled, 1, 1) == 0 || !program_ended())) {
    ASSERT_FALSE(past_deadline()) << hung;
  }
  // The test keeps its own end open, to read its flags when the run is over: read until the
  // program has ended, then what it left in the pipe.
  std::string text;
  char buffer[1 << 16];
  for (bool ended = false; !ended;) {
    ASSERT_GE(poll(ends_polled, 2, kPollMilliseconds), 0);
    ASSERT_FALSE(past_deadline()) << hung;
    ended = program_ended();
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(got));
    }
  }
  EXPECT_EQ(fcntl(writer, F_GETFL), flags) << "the program changed the flags of the pipe";
  close(writer);
  close(reader);
  const ProgramRun run = finish_program(running);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error << " after " << text.size() << " bytes";
  EXPECT_EQ(run.standard_error, "");
  Report report;
  ASSERT_TRUE(parse_report(text, report));
  EXPECT_TRUE(lists_exactly_the_primes(report, kBlockSpan, 2 * kBlockSpan - 1));
  EXPECT_TRUE(directory_entries(directory.path).empty());
}

// O_DIRECT takes only writes aligned to the device's blocks. The program neither writes such a
// descriptor nor takes the flag off it: it refuses it with code 87 before a byte is written.
TEST(DescriptorNames, ADescriptorForDirectWritesIsRefusedBeforeAnyByte) {
  TemporaryDirectory directory;
  const std::string file = directory.file("direct.txt");
  const int direct = open(file.c_str(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
  if (direct < 0 && errno == EINVAL) {
    GTEST_SKIP() << "the file system of " << directory.path << " opens no file with O_DIRECT";
  }
  ASSERT_GE(direct, 0) << std::strerror(errno);
  const int flags = fcntl(direct, F_GETFL);
  const std::string number = inherited(direct);
  // Refused where an open fails, not at the first write: at the code address of a name that
  // cannot be created.
  const long long open_address =
      reported_address(run_in_bash("kalmiro /test16 missing/r.txt", directory).standard_error);
  ASSERT_GE(open_address, 0);
  for (const std::string& script :
       {"kalmiro /test16 /dev/stdout >&" + number, "kalmiro /test16 /dev/fd/" + number}) {
    SCOPED_TRACE(script);
    const ProgramRun run = run_in_bash(script, directory);
    EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 87"));
    EXPECT_EQ(reported_address(run.standard_error), open_address);
    EXPECT_EQ(read_file(file), "");
    EXPECT_EQ(fcntl(direct, F_GETFL), flags);
  }
  close(direct);
}

}  // namespace
