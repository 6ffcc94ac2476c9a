// SPDX-License-Identifier: MIT
// What the system sees of a run, as strace records it: a report into a character device gets
// one write() per line, and one into a pipe whole chunks, against the lines of the same report
// written into a file; and the C locale, under any of its names, is known without opening a
// file of the system's locales.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

// The sizes of the writes in the strace log of a directory, but those to standard error, as
// tests/strace_writes.sh reads them from the log.
std::vector<long> write_sizes(const TemporaryDirectory& directory, const std::string& log) {
  const ProgramRun run = run_bash({KALMIRO_STRACE_WRITES, log}, directory.path);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  std::vector<long> sizes;
  std::istringstream lines(run.standard_output);
  long descriptor = 0;
  long requested = 0;
  long written = 0;
  while (lines >> descriptor >> requested >> written) {
    EXPECT_EQ(requested, written) << "a short write to descriptor " << descriptor;
    sizes.push_back(requested);
  }
  EXPECT_TRUE(lines.eof()) << "not a line of three numbers in: " << run.standard_output;
  return sizes;
}

// A character device gets one write() per line, of a report and of the help file, whose lines
// are short; a pipe (a FIFO, as the program sees it through /dev/stdout) gets whole 128-byte
// chunks and the rest at the close, as a file does.
TEST(DeviceWrites, OnlyACharacterDeviceGetsOneWritePerLine) {
  const std::string strace = find_in_path("strace");
  ASSERT_FALSE(strace.empty()) << "strace is part of the test stack: tools/install-prerequisites";
  const std::string bash = find_in_path("bash");
  ASSERT_FALSE(bash.empty()) << "no bash on PATH";
  constexpr long kChunk = kChunkSize;
  struct Case {
    std::string word;
    std::string device;       // the name the program is given
    std::string redirection;  // of its standard output, by the shell that starts it
    bool line_by_line;
    bool help = false;  // the word is no range: the device is reached as kalmiro.txt, a link
  };
  const Case cases[] = {
      {"/test16", "/dev/null", "", true},
      {"2047", "/dev/null", "", true},
      // The shell's descriptor on the device, which the name stands for.
      {"/test16", "/dev/stdout", ">/dev/null", true},
      // The runner's pipe, which the name stands for.
      {"/test16", "/dev/stdout", "", false},
      // As after "ln -s /dev/tty kalmiro.txt": the help file's lines are short ones.
      {"?", "/dev/null", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " " + c.device + " " + c.redirection);
    TemporaryDirectory directory;
    RunSettings native;
    native.native = true;
    const std::string written = c.help ? "kalmiro.txt" : "r.txt";
    const Arguments arguments = c.help ? Arguments{c.word} : Arguments{c.word, written};
    ASSERT_EQ(run_program(arguments, directory.path, native).exit_code, 0);
    std::vector<std::string> lines;
    ASSERT_TRUE(split_lines(read_file(directory.file(written)), lines));
    if (c.help) {
      ASSERT_EQ(unlink(directory.file(written).c_str()), 0);
      ASSERT_EQ(symlink(c.device.c_str(), directory.file(written).c_str()), 0);
    }

    RunSettings traced;
    traced.program = strace;
    // LeakSanitizer cannot work under ptrace; the shipped program ignores the setting.
    traced.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    // Started by bash, which writes nothing and execs the program in its place.
    Arguments command = {"-f",
                         "-qq",
                         "-e",
                         "trace=write",
                         "-e",
                         "signal=none",
                         "-o",
                         "trace.txt",
                         bash,
                         "-c",
                         "exec \"$0\" \"$@\" " + c.redirection,
                         KALMIRO_NATIVE_PROGRAM,
                         c.word};
    if (!c.help) {
      command.push_back(c.device);
    }
    const ProgramRun run = run_program(command, directory.path, traced);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<long> sizes = write_sizes(directory, "trace.txt");
    // A report's line 1 shows the command line, whose program and file names differ between
    // the runs; the help file shows none.
    const size_t extra = c.help ? 0
                                : std::string(KALMIRO_NATIVE_PROGRAM).size() + c.device.size() -
                                      std::string("kalmiro").size() - written.size();
    if (c.line_by_line) {
      ASSERT_EQ(sizes.size(), lines.size());
      EXPECT_EQ(sizes[0], static_cast<long>(lines[0].size() + 2 + extra));
      for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(sizes[i], static_cast<long>(lines[i].size() + 2)) << "line " << i + 1;
      }
    } else {
      long total = static_cast<long>(extra);
      for (const std::string& line : lines) {
        total += static_cast<long>(line.size() + 2);
      }
      ASSERT_EQ(static_cast<long>(run.standard_output.size()), total);
      ASSERT_EQ(sizes.size(), static_cast<size_t>((total + kChunk - 1) / kChunk));
      for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        ASSERT_EQ(sizes[i], kChunk) << "write " << i + 1;
      }
      EXPECT_EQ(sizes.back(), total - kChunk * static_cast<long>(sizes.size() - 1));
    }
  }
}

// The files that a traced run opened, by the names it gave.
std::vector<std::string> opened_files(const std::string& trace) {
  const std::regex call(R"re(open(at2?)?\(.*"([^"]*)")re");
  std::vector<std::string> names;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, call)) {
      names.push_back(match[2]);
    }
  }
  return names;
}

TEST(LocaleFiles, OnlyALocaleOtherThanCIsReadFromTheSystemsFiles) {
  const std::string strace = find_in_path("strace");
  ASSERT_FALSE(strace.empty()) << "strace is part of the test stack: tools/install-prerequisites";
  // The variables of the lookup that a case sets; the others of the three are unset.
  struct Case {
    std::vector<std::string> environment;
    bool reads_locale_files;
  };
  const Case cases[] = {
      {{}, false},
      {{"LC_ALL=C", "LC_NUMERIC=de_DE.UTF-8", "LANG=de_DE.UTF-8"}, false},
      {{"LC_ALL=POSIX", "LANG=de_DE.UTF-8"}, false},
      {{"LC_ALL=C.UTF-8", "LC_NUMERIC=de_DE.UTF-8"}, false},
      {{"LC_NUMERIC=C.utf8", "LANG=de_DE.UTF-8"}, false},
      // An empty variable is passed over like an unset one, with no lookup of its own.
      {{"LC_ALL=", "LC_NUMERIC=", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=", "LANG=C.utf8"}, false},
      {{"LC_NUMERIC="}, false},
      // The comma locale is read from the system's files, which the trace shows.
      {{"LC_ALL=de_DE.UTF-8"}, true},
      {{"LC_ALL=", "LC_NUMERIC=", "LANG=de_DE.UTF-8"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    TemporaryDirectory directory;
    RunSettings traced;
    traced.program = strace;
    traced.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    // The locales are the system's.
    traced.unset = {"LOCPATH", "LC_ALL", "LC_NUMERIC", "LANG"};
    for (const std::string& entry : c.environment) {
      std::erase(traced.unset, entry.substr(0, entry.find('=')));
      traced.environment.push_back(entry);
    }
    const ProgramRun run =
        run_program({"-f", "-qq", "-e", "trace=open,openat,openat2", "-e", "signal=none", "-o",
                     "trace.txt", KALMIRO_NATIVE_PROGRAM, "/test16", "r.txt"},
                    directory.path, traced);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<std::string> opened = opened_files(read_file(directory.file("trace.txt")));
    ASSERT_NE(std::find(opened.begin(), opened.end(), "r.txt"), opened.end())
        << "the trace shows no open of the report";
    const bool read_locale_files = std::any_of(
        opened.begin(), opened.end(),
        [](const std::string& name) { return name.find("/locale") != std::string::npos; });
    EXPECT_EQ(read_locale_files, c.reads_locale_files) << ::testing::PrintToString(opened);
  }
}

}  // namespace
