// SPDX-License-Identifier: MIT
// The test harness leaves nothing behind: a helper that has started the program, which blocks,
// is killed with SIGKILL, and within a second no process of the program and no directory of
// the helper's is left. Under the reaper that ctest runs every test with (test_reaper.cpp), and
// without it, where the program's parent-death signal alone ends it.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.hpp"

namespace {
using namespace std::chrono_literals;

// The state letter of the process (R, S, Z, ...) and its parent, or '\0' when there is no such
// process.
struct ProcessStatus {
  char state = '\0';
  pid_t parent = 0;
};

ProcessStatus process_status(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat_file, line);
  ProcessStatus status;
  const size_t end_of_name = line.rfind(')');
  if (end_of_name != std::string::npos) {
    std::istringstream(line.substr(end_of_name + 1)) >> status.state >> status.parent;
  }
  return status;
}

char process_state(pid_t pid) {
  return process_status(pid).state;
}

// Kills the process and all below it, as ctest's timeout does: it follows the parent links.
void kill_tree(pid_t top) {
  kill(top, SIGSTOP);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos &&
        process_status(std::stoi(name)).parent == top) {
      kill_tree(std::stoi(name));
    }
  }
  kill(top, SIGKILL);
}

// Polls the condition every 10 ms until it holds or the time is up.
template <typename Condition>
bool within(std::chrono::milliseconds time, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Harness, NothingOutlivesAHelperKilledWhileItsProgramRuns) {
  struct Case {
    const char* what;
    bool under_reaper;
    bool kill_the_reaper;
  };
  const Case cases[] = {
      {"the helper killed, under the reaper", true, false},
      {"the reaper in front of the helper killed with its children, as ctest's timeout does", true,
       true},
      {"the helper killed, without a reaper", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The helper's TMPDIR, which holds nothing but the helper's report at the end.
    TemporaryDirectory outer;
    const std::string report = outer.file("helper.txt");
    RunSettings settings;
    settings.program = c.under_reaper ? KALMIRO_TEST_REAPER : KALMIRO_BLOCKED_HELPER;
    settings.environment = {"KALMIRO_HELPER_REPORT=" + report, "TMPDIR=" + outer.path,
                            "KALMIRO_KEEP_TEST_DIRECTORIES="};
    Arguments arguments = {"--gtest_filter=BlockedHelper.*"};
    if (c.under_reaper) {
      arguments.insert(arguments.begin(), KALMIRO_BLOCKED_HELPER);
    }
    RunningProgram started = start_program(arguments, outer.path, settings);
    ASSERT_TRUE(within(30s, [&] { return std::filesystem::exists(report); }))
        << "the helper never started the program";
    pid_t helper = 0;
    pid_t program = 0;
    std::string directory;
    std::istringstream(read_file(report)) >> helper >> program >> directory;
    ASSERT_GT(program, 0);
    // The program has been executed and waits at the FIFO.
    const std::filesystem::path native = std::filesystem::canonical(KALMIRO_NATIVE_PROGRAM);
    ASSERT_TRUE(within(10s, [&] {
      std::error_code unreadable;
      return std::filesystem::read_symlink("/proc/" + std::to_string(program) + "/exe",
                                           unreadable) == native &&
             process_state(program) == 'S';
    }));
    ASSERT_TRUE(std::filesystem::is_directory(directory));

    if (c.kill_the_reaper) {
      kill_tree(started.pid);
    } else {
      ASSERT_EQ(kill(helper, SIGKILL), 0);
    }
    // Under a reaper the program is reaped too; without one it may stay a zombie of init's,
    // which runs nothing.
    const auto program_gone = [&] {
      const char state = process_state(program);
      return state == '\0' || (!c.under_reaper && state == 'Z');
    };
    EXPECT_TRUE(within(1000ms, program_gone)) << "the program is still there: " << program;
    if (c.under_reaper) {
      EXPECT_TRUE(within(1000ms, [&] {
        return directory_entries(outer.path) == Arguments{"helper.txt"};
      })) << ::testing::PrintToString(directory_entries(outer.path));
    }
    EXPECT_EQ(finish_program(started).exit_code, 128 + SIGKILL);
  }
}

TEST(Harness, WhatATestLeavesRunningEndsWithItAndItsExitCodeStays) {
  TemporaryDirectory outer;
  const std::string left = outer.file("left.txt");
  RunSettings settings;
  settings.program = KALMIRO_TEST_REAPER;
  settings.environment = {"TMPDIR=" + outer.path, "KALMIRO_KEEP_TEST_DIRECTORIES="};
  // A test that leaves a program running in the background, in its TMPDIR, and fails.
  const ProgramRun run =
      run_program({"/bin/sh", "-c",
                   "(cd \"$TMPDIR\" && exec sleep 1000) </dev/null >/dev/null 2>&1 & echo $! >'" +
                       left + "'; exit 3"},
                  outer.path, settings);
  EXPECT_EQ(run.exit_code, 3) << run.standard_error;
  pid_t sleeping = 0;
  std::istringstream(read_file(left)) >> sleeping;
  ASSERT_GT(sleeping, 0);
  // Killed and reaped before the reaper returned.
  EXPECT_EQ(process_state(sleeping), '\0');
  EXPECT_EQ(directory_entries(outer.path), Arguments{"left.txt"});
}

}  // namespace
