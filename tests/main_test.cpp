// SPDX-License-Identifier: MIT
// The entry routine, seen from outside: which argument writes which file, and how failures end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "elf_image.hpp"
#include "failure_check.hpp"
#include "prime_oracle.hpp"
#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

constexpr int64_t kHelp = -1;
constexpr int64_t kTest16Count = 6541;
constexpr int64_t kBlockZeroCount = 82024;
constexpr int64_t kBlock2047Count = 48794;

// Runs the program in a fresh directory and checks that it wrote exactly one file: the help
// file, or a report of the expected count under the expected name.
void expect_run_writes(const Arguments& arguments, const std::string& file, int64_t count) {
  SCOPED_TRACE(::testing::Message() << "arguments: " << ::testing::PrintToString(arguments));
  TemporaryDirectory directory;
  const ProgramRun run = run_program(arguments, directory.path);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(directory_entries(directory.path), Arguments{file});
  if (count != kHelp) {
    Report report;
    ASSERT_TRUE(parse_report(read_file(directory.file(file)), report));
    EXPECT_EQ(report.count, count);
    EXPECT_EQ(static_cast<int64_t>(report.primes.size()), count);
  }
}

TEST(Dispatch, HelpWordsAndEverythingThatIsNoBlockWriteTheHelpFile) {
  const Arguments help_arguments[] = {
      {},
      {"?"},
      {"/?"},
      {"-?"},
      {"-h"},
      {"--help"},
      {"--version"},
      {"help"},
      {"/TEST16"},
      {"/Test20"},
      {"/test16x"},
      {"12abc"},
      {"1.5"},
      {"1e3"},
      {"2048"},
      {"$800"},
      {"-1"},
      {"2147483648"},
      {"-2147483648"},
      {"999999999999"},
      {"$FFFFFFFF"},
      {"5 "},
      {"+$10"},
      {"$"},
      {"-"},
      // The help file ignores a second argument and never creates a file of that name.
      {"?", "out.txt"},
      {"/?", "out.txt"},
      {"junk", "out.txt"},
      {"4096", "out.txt", "more"},
  };
  for (const Arguments& arguments : help_arguments) {
    expect_run_writes(arguments, "kalmiro.txt", kHelp);
  }
}

TEST(Dispatch, WordsAndBlockNumbersWriteTheirReport) {
  // Block 5, the one block here without a count of its own elsewhere, counted by the oracle.
  const int64_t kBlock5Count = count_primes_between(5u << 20, (6u << 20) - 1);
  struct Case {
    Arguments arguments;
    std::string file;
    int64_t count;
  };
  std::vector<Case> cases = {
      {{"/test16"}, "kalmiro.log", kTest16Count},
      {{"/test16", "t16.txt"}, "t16.txt", kTest16Count},
      // With three or more arguments the second is ignored.
      {{"/test16", "a.txt", "b.txt"}, "kalmiro.log", kTest16Count},
      {{"/test20", "my primes.txt"}, "my primes.txt", kBlockZeroCount},
      // Every name is a file name, "-" too.
      {{"/test16", "-"}, "-", kTest16Count},
      {{"0"}, "kalmiro.log", kBlockZeroCount},
      {{"00"}, "kalmiro.log", kBlockZeroCount},
      {{"-0"}, "kalmiro.log", kBlockZeroCount},
      {{"+0"}, "kalmiro.log", kBlockZeroCount},
      {{"$0"}, "kalmiro.log", kBlockZeroCount},
      {{"2047"}, "kalmiro.log", kBlock2047Count},
      {{"$7FF"}, "kalmiro.log", kBlock2047Count},
      {{"$7ff", "last.txt"}, "last.txt", kBlock2047Count},
      {{" 5"}, "kalmiro.log", kBlock5Count},
      // An empty argument ends the list, so there is one argument and the default name.
      {{"5", ""}, "kalmiro.log", kBlock5Count},
  };
  if (testing_windows_build()) {
    // Windows drops the dots and blanks at the end of a name.
    for (const char* name : {"a.txt.", "a.txt ", "a.txt. ."}) {
      cases.push_back({{"/test16", name}, "a.txt", kTest16Count});
    }
  }
  for (const Case& c : cases) {
    expect_run_writes(c.arguments, c.file, c.count);
  }
}

TEST(Dispatch, ALongFileNameIsTakenWhole) {
  if (testing_windows_build()) {
    GTEST_SKIP() << "the ANSI file calls of Windows refuse paths over 260 characters";
  }
  TemporaryDirectory directory;
  // Nested so that every component is short but the whole name passes 256 characters.
  std::string relative;
  for (int level = 0; level < 30; ++level) {
    relative += "directory" + std::to_string(level) + "/";
    ASSERT_EQ(mkdir(directory.file(relative).c_str(), 0777), 0);
  }
  relative += "report.log";
  ASSERT_GT(relative.size(), 256u);
  const ProgramRun run = run_program({"/test16", relative}, directory.path);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  Report report;
  EXPECT_TRUE(parse_report(read_file(directory.file(relative)), report));
  EXPECT_EQ(report.count, kTest16Count);
}

TEST(Failures, AFileThatCannotBeWrittenEndsTheRunWithTheErrorReport) {
  struct Case {
    Arguments arguments;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"5", "missing/report.log"}, "Invalid filename"},
      {{"/test16", "."}, "File access denied"},
      {{"/test20", "/dev/full"}, "I/O error 112"},
      {{"/test16", std::string(300, 'n')}, "I/O error 206"},
  };
  if (testing_windows_build()) {
    // Names that Windows alone refuses, with codes of its own (the man page lists them): a
    // character that no file name holds, and a device or a drive that does not exist.
    cases.push_back({{"/test16", "a*b"}, "I/O error 123"});
    cases.push_back({{"/test16", "a\tb"}, "I/O error 123"});
    cases.push_back({{"/test16", "\\\\.\\nodev"}, "File not found"});
    cases.push_back({{"/test16", "Q:\\x.txt"}, "File not found"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TemporaryDirectory directory;
    const ProgramRun run = run_program(c.arguments, directory.path);
    EXPECT_TRUE(ends_in_error_report(run, "EInOutError", c.message));
    // Neither the report nor the help file has been written.
    EXPECT_EQ(directory_entries(directory.path), Arguments{});
  }
}

TEST(Failures, ReadOnlyFilesAreNotWritten) {
  // wine writes read-only files for root, so there too the program runs as nobody, in the
  // prefix of nobody's own.
  if (testing_windows_build() && running_as_root() &&
      access(unprivileged_wine_prefix().c_str(), F_OK) != 0) {
    GTEST_SKIP() << "no wine prefix for nobody: " << unprivileged_wine_prefix();
  }
  struct Case {
    Arguments arguments;
    std::string file;
  };
  const Case cases[] = {{{"/test16", "locked.log"}, "locked.log"}, {{"?"}, "kalmiro.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TemporaryDirectory directory;
    // Root may write read-only files, so the program then runs as an unprivileged user.
    ASSERT_EQ(chmod(directory.path.c_str(), 0777), 0);
    write_file(directory.file(c.file), "old contents");
    ASSERT_EQ(chmod(directory.file(c.file).c_str(), 0444), 0);
    RunSettings as_nobody;
    as_nobody.unprivileged = true;
    const ProgramRun run = run_program(c.arguments, directory.path, as_nobody);
    EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "File access denied"));
    EXPECT_EQ(read_file(directory.file(c.file)), "old contents");
  }
}

TEST(Outputs, CharacterDevicesAreWritable) {
  // On Windows a device name stays one with an extension, in any case.
  const Arguments names =
      testing_windows_build() ? Arguments{"NUL", "nul.txt", "Nul.log"} : Arguments{"/dev/null"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TemporaryDirectory directory;
    const ProgramRun run = run_program({"1", name}, directory.path);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(directory_entries(directory.path), Arguments{});
  }
}

// Reads a little-endian number of the given width at the offset of the file's bytes.
uint64_t number_at(const std::string& bytes, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i - 1));
  }
  return value;
}

// Where the program's code lies, counted as its error report counts addresses: for an ELF
// file the executable segment from the start of the image, for a PE file the code from the
// start of the code section.
std::pair<uint64_t, uint64_t> code_extent(const std::string& program) {
  const std::string bytes = read_file(program);
  if (bytes.compare(0, 2, "MZ") == 0) {
    const uint64_t optional_header = number_at(bytes, 0x3C, 4) + 24;
    return {0, number_at(bytes, optional_header + 4, 4)};  // SizeOfCode
  }
  ElfImage elf;
  EXPECT_TRUE(read_elf_image(bytes, elf)) << program;
  uint64_t image_start = UINT64_MAX;
  uint64_t code_start = 0;
  uint64_t code_end = 0;
  for (const Elf64_Phdr& segment : elf.segments) {
    if (segment.p_type != PT_LOAD) {
      continue;
    }
    image_start = std::min<uint64_t>(image_start, segment.p_vaddr);
    if ((segment.p_flags & PF_X) != 0) {
      code_start = segment.p_vaddr;
      code_end = segment.p_vaddr + segment.p_memsz;
    }
  }
  return {code_start - image_start, code_end - image_start};
}

TEST(Failures, TheCodeAddressNamesTheFailingPlaceInsideTheProgram) {
  TemporaryDirectory directory;
  // Creating a file and writing one fail in two different places of the program.
  const ProgramRun create = run_program({"5", "missing/r.txt"}, directory.path);
  const ProgramRun write = run_program({"/test20", "/dev/full"}, directory.path);
  const long long create_address = reported_address(create.standard_error);
  const long long write_address = reported_address(write.standard_error);
  ASSERT_GE(create_address, 0) << create.standard_error;
  ASSERT_GE(write_address, 0) << write.standard_error;
  EXPECT_NE(create_address, write_address);
  const char* program = std::getenv("KALMIRO_PROGRAM");
  const auto [low, high] =
      code_extent(program != nullptr && *program != '\0' ? program : kProgramUnderTest);
  ASSERT_LT(low, high);
  for (const long long address : {create_address, write_address}) {
    EXPECT_GE(static_cast<uint64_t>(address), low);
    EXPECT_LT(static_cast<uint64_t>(address), high);
  }
}

}  // namespace
