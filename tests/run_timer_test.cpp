// SPDX-License-Identifier: MIT
// The run timer's arithmetic, and its readings of a sleep of a known length.
#include "run_timer.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>

namespace {

using ::testing::ExitedWithCode;

TEST(RunTimer, DividesTheFullTickDifferenceByTheFullFrequency) {
  struct Case {
    int64_t frequency;
    int64_t start;
    int64_t stop;
    double expected;
  };
  const Case cases[] = {
      {1'000'000'000, 0, 4'200'000, 0.0042},
      {1'000'000'000, 5, 5, 0.0},
      // The upper 32-bit half changes during the run: the time still counts.
      {1'000'000'000, 0xFFFF'FF00, 0x1'0000'0100, 512e-9},
      {1'000'000'000, 0x1'FFFF'FFFF, 0x2'3B9A'C9FF, 1.0},
      // The lower halves lie on both sides of 2^31 with equal upper halves.
      {1000, 0x7FFF'FFFF, 0x8000'0001, 0.002},
      // A frequency beyond 32 bits is used whole.
      {10'000'000'000, 0, 25'000'000'000, 2.5},
      {3'579'545, 1, 3'579'546, 1.0},
      // Readings on both sides of the sign of a 64-bit counter.
      {1'000'000'000, INT64_MAX - 4, INT64_MIN + 5, 10e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frequency << " " << c.start << " " << c.stop);
    EXPECT_DOUBLE_EQ(elapsed_seconds(c.frequency, c.start, c.stop), c.expected);
  }
}

TEST(RunTimer, AMissingCounterEndsTheRunWithAFloatingPointError) {
  EXPECT_EXIT(elapsed_seconds(0, 10, 20), ExitedWithCode(1),
              "EZeroDivide.*\nFloating point division by zero\\.\n");
  EXPECT_EXIT(elapsed_seconds(0, 10, 10), ExitedWithCode(1),
              "EInvalidOp.*\nInvalid floating point operation\\.\n");
}

// A timer that reads the wrong clock, takes the wrong frequency or divides the wrong way
// misses a sleep of a known length by orders of magnitude; one that stops where it started
// shows nothing at all.
TEST(RunTimer, MeasuresASleepOfAKnownLength) {
  constexpr double kSleepSeconds = 0.05;
  const timespec sleep{0, static_cast<long>(kSleepSeconds * 1e9)};
  const RunTimer timer = start_run_timer();
  ASSERT_EQ(nanosleep(&sleep, nullptr), 0);
  const double seconds = stop_run_timer(timer);
  EXPECT_GE(seconds, kSleepSeconds);
  EXPECT_LT(seconds, 100 * kSleepSeconds);  // a slow machine, never a wrong unit
}

}  // namespace
