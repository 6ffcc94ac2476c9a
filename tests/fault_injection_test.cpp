// The program under a misbehaving system: a file that cannot grow, a heap that runs dry, and
// names and directories it may not write. Every failure must end with the right report and
// exit code 1, claim nothing it did not write, and leave what is on disk as it was. The shipped
// program is linked statically, so a preloaded library reaches only its dynamically linked twin;
// the shipped program's heap is tested under an address-space limit instead.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

using Arguments = std::vector<std::string>;

constexpr long kBlockSize = 128;  // the program's output buffer

// The preloaded failing malloc, or "" in builds where it cannot work.
bool failing_malloc_available() {
  return *KALMIRO_FAILING_MALLOC != '\0';
}

std::string failure_report(const std::string& kind, const std::string& message) {
  return "Application Error\nException " + kind + " in module kalmiro at [0-9A-F]{8}\\.\n" +
         message + "\\.\n";
}

void expect_failure(const ProgramRun& run, const std::string& kind, const std::string& message) {
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_TRUE(std::regex_match(run.standard_error, std::regex(failure_report(kind, message))))
      << run.standard_error;
}

// Line 3 holds the measured time, which differs between runs: mask its digits.
std::string masked_time(std::string text) {
  const size_t line3 = text.find("//  Time");
  if (line3 != std::string::npos) {
    for (size_t at = line3; at < text.size() && text[at] != '\r'; ++at) {
      if (text[at] >= '0' && text[at] <= '9') {
        text[at] = '#';
      }
    }
  }
  return text;
}

TEST(DiskFull, TheFileKeepsExactlyWhatTheSystemAccepted) {
  struct Case {
    Arguments arguments;
    std::string file;
    long limit;
  };
  const Case cases[] = {
      // On a 128-byte boundary: whole blocks only.
      {{"/test20", "r.txt"}, "r.txt", 64 * kBlockSize},
      {{"1", "r.txt"}, "r.txt", 2000 * kBlockSize},
      {{"?"}, "kalmiro.txt", 8 * kBlockSize},
      // Off a boundary: the whole blocks and the part of the next one a short write took.
      {{"/test20", "r.txt"}, "r.txt", 64 * kBlockSize + 77},
      {{"2047", "r.txt"}, "r.txt", 1000 * kBlockSize + 1},
      {{"?"}, "kalmiro.txt", 8 * kBlockSize + 100},
      // Before the first block is complete, and at the very first byte.
      {{"/test16", "r.txt"}, "r.txt", 50},
      {{"/test16", "r.txt"}, "r.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.arguments) << " " << c.limit);
    TemporaryDirectory normal;
    ASSERT_EQ(run_kalmiro(c.arguments, normal.path).exit_code, 0);
    const std::string complete = read_file(normal.file(c.file));
    ASSERT_GT(complete.size(), static_cast<size_t>(c.limit));

    TemporaryDirectory limited;
    RunSettings settings;
    settings.file_size_limit = c.limit;
    const ProgramRun run = run_kalmiro(c.arguments, limited.path, settings);
    expect_failure(run, "EInOutError", "I/O error 223");
    const std::string partial = read_file(limited.file(c.file));
    EXPECT_EQ(partial.size(), static_cast<size_t>(c.limit));
    EXPECT_EQ(masked_time(partial), masked_time(complete.substr(0, partial.size())));
    // A failed report writes no help file either.
    EXPECT_EQ(directory_entries(limited.path), Arguments{c.file});
  }
}

TEST(OutOfMemory, AFailedHeapRequestEndsTheRunBeforeAnyFileIsTouched) {
  if (!failing_malloc_available()) {
    GTEST_SKIP() << "the sanitizers' own malloc cannot be replaced";
  }
  struct Case {
    Arguments arguments;
    const char* setting;
  };
  const Case cases[] = {
      // The sieve arrays of block zero and of a block are 2 MiB each.
      {{"/test20", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      {{"0", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      {{"1", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      {{"2047", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      // The 16-bit sieve's own array is 128 KiB.
      {{"/test16", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=131072"},
      {{"1", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=131072"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.arguments) << " " << c.setting);
    TemporaryDirectory directory;
    // A file of the report's name from before stays untouched: the report is created only
    // after the sieving.
    write_file(directory.file("r.txt"), "old contents");
    RunSettings settings;
    settings.dynamic_twin = true;
    settings.environment = {std::string("LD_PRELOAD=") + KALMIRO_FAILING_MALLOC, c.setting};
    const ProgramRun run = run_kalmiro(c.arguments, directory.path, settings);
    expect_failure(run, "EOutOfMemory", "Out of memory");
    EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
  }
}

TEST(OutOfMemory, EveryRequestFailingInTurnEndsInTheReportOrASuccess) {
  if (!failing_malloc_available()) {
    GTEST_SKIP() << "the sanitizers' own malloc cannot be replaced";
  }
  // The n-th request fails, for every n until the run no longer meets a failure: whatever
  // allocation it hits, the run either succeeds or ends through the error report.
  for (int granted = 0; granted < 200; ++granted) {
    SCOPED_TRACE(granted);
    TemporaryDirectory directory;
    RunSettings settings;
    settings.dynamic_twin = true;
    settings.environment = {std::string("LD_PRELOAD=") + KALMIRO_FAILING_MALLOC,
                            "KALMIRO_FAIL_MALLOC_AFTER=" + std::to_string(granted)};
    const ProgramRun run = run_kalmiro({"1", "r.txt"}, directory.path, settings);
    if (run.exit_code == 0) {
      Report report;
      EXPECT_TRUE(parse_report(read_file(directory.file("r.txt")), report));
      EXPECT_EQ(report.count, 73586);
      return;
    }
    expect_failure(run, "EOutOfMemory", "Out of memory");
  }
  ADD_FAILURE() << "the run kept failing after 200 granted requests";
}

TEST(OutOfMemory, TheShippedProgramEndsItsRunWhenTheAddressSpaceRunsOut) {
  if (!KALMIRO_ADDRESS_SPACE_LIMITS) {
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any such limit";
  }
  constexpr long kStep = 64 * 1024;
  // The smallest limit, in steps of 64 KiB, under which the program writes its help file: all
  // it needs before any sieve takes a table. Below it the program may not even start.
  long start_up = -1;
  for (long limit = kStep; limit <= 256 * 1024 * 1024; limit += kStep) {
    TemporaryDirectory directory;
    RunSettings settings;
    settings.address_space_limit = limit;
    if (run_kalmiro({"?"}, directory.path, settings).exit_code == 0) {
      start_up = limit;
      break;
    }
  }
  ASSERT_GT(start_up, 0) << "the help file was never written";

  struct Case {
    Arguments arguments;
    int64_t count;
  };
  // Each sieve array is 2 MiB on a 2 MiB boundary, which 1 MiB more cannot hold.
  const Case cases[] = {
      {{"/test20", "r.txt"}, 82024},
      {{"0", "r.txt"}, 82024},
      {{"1", "r.txt"}, 73586},
      {{"2047", "r.txt"}, 48794},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TemporaryDirectory directory;
    write_file(directory.file("r.txt"), "old contents");
    RunSettings tight;
    tight.address_space_limit = start_up + 1024 * 1024;
    expect_failure(run_kalmiro(c.arguments, directory.path, tight), "EOutOfMemory",
                   "Out of memory");
    EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
    // With room for the tables the same run succeeds: the limit is what ended it.
    RunSettings roomy;
    roomy.address_space_limit = start_up + 16 * 1024 * 1024;
    const ProgramRun run = run_kalmiro(c.arguments, directory.path, roomy);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    Report report;
    EXPECT_TRUE(parse_report(read_file(directory.file("r.txt")), report));
    EXPECT_EQ(report.count, c.count);
  }
}

TEST(Permissions, NamesAndDirectoriesThatCannotBeWritten) {
  struct Case {
    const char* name;
    mode_t directory_mode;  // of the directory the program runs in
    std::string message;
  };
  const Case cases[] = {
      {"r.txt", 0555, "File access denied"},  // a read-only directory
      {"sub", 0777, "File access denied"},    // a name that is a directory
      {"missing/r.txt", 0777, "Invalid filename"},
      {"r.txt/x", 0777, "Invalid filename"},  // a file where a directory should be
      {"/proc/version", 0777, "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    ASSERT_EQ(mkdir(directory.file("sub").c_str(), 0777), 0);
    write_file(directory.file("r.txt.keep"), "");
    if (std::string(c.name) == "r.txt/x") {
      write_file(directory.file("r.txt"), "");
    }
    ASSERT_EQ(chmod(directory.path.c_str(), c.directory_mode), 0);
    RunSettings as_nobody;
    as_nobody.unprivileged = true;
    expect_failure(run_kalmiro({"/test16", c.name}, directory.path, as_nobody), "EInOutError",
                   c.message);
  }
}

}  // namespace
