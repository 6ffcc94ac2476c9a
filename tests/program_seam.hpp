// SPDX-License-Identifier: MIT
// The program's own code run in a child of the test, behind a seam that can fail, shorten,
// interrupt or hold its system calls and heap requests: the test executable links the
// program's library and its entry routine (as kalmiro_main), and the child replaces entries of
// the POSIX layer's table of calls (src/platform_posix_calls.hpp) with the seam's
// (tests/program_seam.cpp) before the program's code runs. The heap requests are the program's
// malloc and aligned_alloc through that table and every operator new, and their releases; the
// file calls are those on the report's file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "program_runner.hpp"

// What the seam does to a run. Numbers count from 1; 0 leaves a call alone.
struct SeamPlan {
  // The heap: the request with this number and every one after it are refused.
  long refuse_requests_from = 0;
  // Every request of at least this many bytes is refused.
  size_t refuse_requests_of = 0;
  // A request of exactly this size moves the counter on by clock_step_at_request nanoseconds
  // before it is met, as if it took that long.
  size_t slow_request_size = 0;
  int64_t clock_step_at_request = 0;

  // The file that the run opens by this name: the calls below act on it alone.
  std::string file;
  int open_errno = 0;   // its open fails with this errno, before anything is made
  int fstat_errno = 0;  // its fstat after the open fails so
  int lock_errno = 0;   // its lock (fcntl F_OFD_SETLK) fails so
  int close_errno = 0;  // its close fails so; the descriptor is gone all the same, as on Linux
  int write_errno = 0;  // its writes fail so: every one, or write_number alone
  long write_number = 0;
  bool writes_take_nothing = false;  // every write returns 0
  size_t write_at_most = 0;          // each write takes at most this many bytes
  long interrupted_write = 0;        // this write fails with EINTR, before any byte, once
  // Each write of the file moves the counter on by this many nanoseconds, as if it took that
  // long.
  int64_t clock_step_per_write = 0;
  // The run waits before this write of the file, or before its open or its close, until the
  // test releases it (or kills it): see wait_until_held.
  long hold_at_write = 0;
  bool hold_at_open = false;
  bool hold_at_close = false;

  // The write to standard error with this number fails with EINTR, before any byte, once.
  long interrupted_error_write = 0;
};

// A run of the program's code in a child: its pipes, its process and the seam's log.
struct SeamChild {
  RunningProgram running;
  int log = -1;      // an anonymous file that the child fills with its log when it ends
  int held = -1;     // reads a byte when the child is held (SeamPlan::hold_at_...)
  int release = -1;  // a byte written here releases it
  SeamChild() = default;
  SeamChild(SeamChild&& other) noexcept;
  SeamChild& operator=(SeamChild&&) = delete;
  ~SeamChild();
};

// The result of a whole run, with the seam's log: one event a line, in the order of the calls.
//   request N: malloc|aligned_alloc|new SIZE[, alignment A] by FUNCTION[, refused]
//     (FUNCTION: the innermost of the program's functions on the stack, which inlining moves:
//     for messages only)
//   release of request N | release of nothing
//   counter reading
//   write of the file, SIZE bytes
struct SeamRun {
  ProgramRun run;
  std::string log;
};

// Starts "kalmiro ARGUMENTS..." in a child of the test, in the directory, with LC_ALL=C.
SeamChild start_in_seam(const Arguments& arguments, const std::string& directory,
                        const SeamPlan& plan = {});
// Waits until the child is held where the plan says; false (with a failure of the test) when
// it ended first.
bool wait_until_held(SeamChild& child);
void release(SeamChild& child);
SeamRun finish_in_seam(SeamChild& child);
SeamRun run_in_seam(const Arguments& arguments, const std::string& directory,
                    const SeamPlan& plan = {});

// The module name that the error reports of such a run show: the test executable's.
std::string seam_module_name();
