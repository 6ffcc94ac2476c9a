// SPDX-License-Identifier: MIT
// Names that stand for the program's own descriptors (/dev/stdout, /dev/fd/N, ...), run from
// bash as users type them: the report goes through the descriptor, at its offset and with its
// flags, neither locked nor emptied; a descriptor that cannot take it ends in the error report
// that opening the name gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "failure_check.hpp"
#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

constexpr uint32_t kBlockSpan = uint32_t{1} << 20;

// Runs the script under bash in the directory, with `kalmiro` on PATH standing for the native
// program, so that line 1 of a report reads as the user's command line.
ProgramRun run_in_bash(const std::string& script, const TemporaryDirectory& directory) {
  RunSettings shell;
  shell.program = find_in_path("bash");
  if (shell.program.empty()) {
    ADD_FAILURE() << "no bash on PATH";
    return {};
  }
  shell.argument_zero = "bash";
  const std::string programs = std::filesystem::path(KALMIRO_NATIVE_PROGRAM).parent_path();
  const char* path = std::getenv("PATH");
  shell.environment = {"PATH=" + programs + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
  return run_program({"-c", "set -e; " + script}, directory.path, shell);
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
      EXPECT_EQ(report.command_line, "kalmiro " + std::to_string(c.blocks[i]) + " " + c.name);
      EXPECT_TRUE(lists_exactly_the_primes(report, low, low + kBlockSpan - 1));
      length += reports[i].size();
    }
    EXPECT_EQ(text.substr(length), c.tail);
    EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{"log.txt"});
  }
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

}  // namespace
