// SPDX-License-Identifier: MIT
// A failure at every point of a run, through the seam (program_seam.hpp): each write failing
// in turn, each of the program's heap requests failing in turn, and kills at each stage of the
// report's writing. Whatever the point, the run ends with exit code 1 and the right report,
// and the file holds exactly the report's first whole 128-byte chunks, or is untouched when the
// failure comes before it is opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "failure_check.hpp"
#include "prime_oracle.hpp"
#include "program_runner.hpp"
#include "program_seam.hpp"
#include "report_check.hpp"

namespace {

// The run's report as it must be, made from the oracle: the command line, the count, a time
// line of masked digits, and the primes from low to high.
std::string expected_report(const Arguments& arguments, uint32_t low, uint32_t high) {
  std::string command_line = "kalmiro";
  for (const std::string& argument : arguments) {
    command_line += " " + argument;
  }
  std::string primes;
  int64_t count = 0;
  for (uint64_t n = low; n <= high; ++n) {
    if (is_prime(static_cast<uint32_t>(n))) {
      primes += std::to_string(n) + "\r\n";
      ++count;
    }
  }
  return "//  " + command_line + "\r\n//  Count  :  " + std::to_string(count) +
         "\r\n//  Time   :    #.####\r\n" + primes;
}

// The file is the expected text's first size bytes, the time's digits masked.
::testing::AssertionResult holds_the_start(const std::string& file, const std::string& expected,
                                           size_t size) {
  if (file.size() != size) {
    return ::testing::AssertionFailure() << file.size() << " bytes, not " << size;
  }
  if (masked_time(file) != expected.substr(0, size)) {
    return ::testing::AssertionFailure() << "the bytes differ from the report's start";
  }
  return ::testing::AssertionSuccess();
}

size_t chunks_in(size_t size) {
  return (size + kChunkSize - 1) / kChunkSize;
}

// A file of the report's name from before a failed write, longer than any cut report, so
// that a report written without emptying it first shows.
const std::string kOldContents(1 << 20, 'o');

struct WrittenRun {
  Arguments arguments;
  std::string file;
  // The range of the report's primes; for the help file none (low above high), and a clean
  // run's file stands for it, its bytes being pinned in help_test.cpp.
  uint32_t low;
  uint32_t high;
  bool every_write;  // else the first, the last and a sample between
};

TEST(FailurePoints, EachWriteFailingInTurnLeavesTheFilesWholeChunks) {
  const WrittenRun runs[] = {
      {{"?"}, "kalmiro.txt", 1, 0, true},
      {{"/test16", "r.txt"}, "r.txt", 3, 65535, true},
      {{"/test20", "r.txt"}, "r.txt", 3, 1048575, false},
      {{"2047", "r.txt"}, "r.txt", 2047u << 20, (2048u << 20) - 1, false},
  };
  std::mt19937 random(18);  // a fixed sample, the same in every run of the test
  for (const WrittenRun& run : runs) {
    std::string expected;
    if (run.low <= run.high) {
      expected = expected_report(run.arguments, run.low, run.high);
    } else {
      TemporaryDirectory clean;
      ASSERT_EQ(run_in_seam(run.arguments, clean.path).run.exit_code, 0);
      expected = read_file(clean.file(run.file));
    }
    const size_t writes = chunks_in(expected.size());
    std::vector<size_t> failing;  // numbered from 1; one past the last write fails none
    if (run.every_write) {
      for (size_t n = 1; n <= writes + 1; ++n) {
        failing.push_back(n);
      }
    } else {
      failing = {1, 2, 3, writes / 2, writes - 1, writes, writes + 1};
      std::uniform_int_distribution<size_t> any(1, writes);
      for (int i = 0; i < 8; ++i) {
        failing.push_back(any(random));
      }
    }
    for (const size_t n : failing) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(run.arguments) << ", write "
                                        << n << " of " << writes << " fails");
      TemporaryDirectory directory;
      write_file(directory.file(run.file), kOldContents);
      SeamPlan plan;
      plan.file = run.file;
      plan.write_errno = EIO;
      plan.write_number = static_cast<long>(n);
      const ProgramRun result = run_in_seam(run.arguments, directory.path, plan).run;
      const std::string file = read_file(directory.file(run.file));
      if (n > writes) {
        ASSERT_EQ(result.exit_code, 0) << result.standard_error;
        EXPECT_TRUE(holds_the_start(file, expected, expected.size()));
      } else {
        EXPECT_TRUE(
            ends_in_error_report(result, "EInOutError", "I/O error 1117", seam_module_name()));
        EXPECT_TRUE(holds_the_start(file, expected, (n - 1) * kChunkSize));
      }
      EXPECT_EQ(directory_entries(directory.path), Arguments{run.file});
    }
  }
}

// The program's heap requests, counted in a clean run's log.
int main_requests(const Arguments& arguments) {
  TemporaryDirectory run_directory;
  std::istringstream lines(run_in_seam(arguments, run_directory.path).log);
  int requests = 0;
  for (std::string line; std::getline(lines, line);) {
    requests += line.starts_with("request ") ? 1 : 0;
  }
  return requests;
}

struct HeapRun {
  Arguments arguments;
  std::string file;     // the report's name, which an old file holds before the run
  std::string message;  // the run's own failure when every request is met, "" for none
};

TEST(FailurePoints, EachHeapRequestFailingInTurnLeavesTheOldFileUntouched) {
  const HeapRun runs[] = {
      {{"?"}, "kalmiro.txt", ""},
      {{"/test16", "r.txt"}, "r.txt", ""},
      {{"/test20", "r.txt"}, "r.txt", ""},
      {{"0", "r.txt"}, "r.txt", ""},
      {{"1", "r.txt"}, "r.txt", ""},
      {{"2047", "r.txt"}, "r.txt", ""},
      {{"/test16"}, "kalmiro.log", ""},
      {{"/test16", "missing/r.txt"}, "r.txt", "Invalid filename"},
  };
  for (const HeapRun& run : runs) {
    const int requests = main_requests(run.arguments);
    ASSERT_GT(requests, 0) << ::testing::PrintToString(run.arguments);
    for (int granted = 0; granted <= requests; ++granted) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(run.arguments) << ", request "
                                        << granted + 1 << " of " << requests << " fails");
      TemporaryDirectory directory;
      const std::string old_file = directory.file(run.file);
      write_file(old_file, "old contents");
      const timespec old_times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, old_file.c_str(), old_times, 0), 0);
      SeamPlan plan;
      plan.refuse_requests_from = granted + 1;
      const ProgramRun result = run_in_seam(run.arguments, directory.path, plan).run;
      EXPECT_EQ(directory_entries(directory.path), Arguments{run.file});
      if (granted == requests) {
        // Every request met: the run is as without the library.
        if (run.message.empty()) {
          EXPECT_EQ(result.exit_code, 0) << result.standard_error;
        } else {
          EXPECT_TRUE(ends_in_error_report(result, "EInOutError", run.message, seam_module_name()));
        }
        continue;
      }
      EXPECT_TRUE(
          ends_in_error_report(result, "EOutOfMemory", "Out of memory", seam_module_name()));
      struct stat status {};
      ASSERT_EQ(stat(old_file.c_str(), &status), 0);
      EXPECT_EQ(status.st_mtim.tv_sec, old_times[1].tv_sec);
      EXPECT_EQ(status.st_mtim.tv_nsec, old_times[1].tv_nsec);
      EXPECT_EQ(read_file(old_file), "old contents");
    }
  }
}

// What a kill may leave: no file, an empty one, the whole report, or its start cut at a
// chunk boundary.
::testing::AssertionResult left_a_sound_state(const std::string& path, const std::string& expected,
                                              std::string& state) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    state = "absent";
    return ::testing::AssertionSuccess();
  }
  const std::string file = read_file(path);
  if (file.empty()) {
    state = "empty";
    return ::testing::AssertionSuccess();
  }
  if (file.size() == expected.size()) {
    state = "whole";
    return holds_the_start(file, expected, expected.size());
  }
  state = "cut";
  if (file.size() % kChunkSize != 0) {
    return ::testing::AssertionFailure() << file.size() << " bytes, off a chunk boundary";
  }
  return holds_the_start(file, expected, file.size());
}

// A run killed while the seam holds it at a chosen point of its report: before the open, at
// the first write, at a write in the middle, at the last one, and at the close. Each point
// leaves the state it must, and every state is reached.
TEST(FailurePoints, AKillAtEachStageLeavesNoFileAnEmptyOneTheReportOrItsWholeChunks) {
  struct KilledRun {
    Arguments arguments;
    uint32_t low;
    uint32_t high;
  };
  const KilledRun runs[] = {
      {{"1", "r.txt"}, 1u << 20, (2u << 20) - 1},
      {{"/test16", "r.txt"}, 3, 65535},
  };
  for (const KilledRun& run : runs) {
    const std::string expected = expected_report(run.arguments, run.low, run.high);
    const long writes = static_cast<long>(chunks_in(expected.size()));
    struct Stage {
      const char* state;
      bool at_open;
      long at_write;
      bool at_close;
      size_t bytes;  // what the file holds at that point
    };
    const Stage stages[] = {
        {"absent", true, 0, false, 0},
        {"empty", false, 1, false, 0},
        {"cut", false, 2, false, kChunkSize},
        {"cut", false, writes / 2, false, static_cast<size_t>(writes / 2 - 1) * kChunkSize},
        {"cut", false, writes, false, static_cast<size_t>(writes - 1) * kChunkSize},
        {"whole", false, 0, true, expected.size()},
    };
    for (const Stage& stage : stages) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(run.arguments) << ", held at "
                                        << (stage.at_open    ? "the open"
                                            : stage.at_close ? "the close"
                                                             : "write ")
                                        << stage.at_write << " of " << writes);
      TemporaryDirectory directory;
      SeamPlan plan;
      plan.file = "r.txt";
      plan.hold_at_open = stage.at_open;
      plan.hold_at_write = stage.at_write;
      plan.hold_at_close = stage.at_close;
      SeamChild child = start_in_seam(run.arguments, directory.path, plan);
      ASSERT_TRUE(wait_until_held(child));
      kill(child.running.pid, SIGKILL);
      const SeamRun result = finish_in_seam(child);
      EXPECT_EQ(result.run.exit_code, 128 + SIGKILL) << result.run.standard_error;
      std::string state;
      EXPECT_TRUE(left_a_sound_state(directory.file("r.txt"), expected, state));
      EXPECT_EQ(state, stage.state);
      if (state != "absent") {
        EXPECT_EQ(read_file(directory.file("r.txt")).size(), stage.bytes);
      }
    }
  }
}

}  // namespace
