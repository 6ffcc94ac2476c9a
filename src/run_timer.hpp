// SPDX-License-Identifier: MIT
// The run timer: every run times its sieving with the high-resolution counter.
#pragma once

#include <cstdint>

// The readings a run takes when it starts timing.
struct RunTimer {
  int64_t frequency = 0;
  int64_t start_reading = 0;
};

// Reads the counter's frequency, then the start reading.
RunTimer start_run_timer();
// Reads the stop reading and gives the seconds since the start.
double stop_run_timer(const RunTimer& timer);

// The full 64-bit tick difference divided by the frequency in extended precision. A frequency
// of 0 ends the run with EZeroDivide, or with EInvalidOp when no tick passed either.
double elapsed_seconds(int64_t frequency, int64_t start_reading, int64_t stop_reading);
