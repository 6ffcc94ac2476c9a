// SPDX-License-Identifier: MIT
// The run timer: the high-resolution counter's readings, and the seconds between them with the
// floating-point status checked.
#include "run_timer.hpp"

#include <cfenv>

#include "failure.hpp"
#include "platform.hpp"

RunTimer start_run_timer() {
  RunTimer timer;
  timer.frequency = platform_counter_frequency();
  timer.start_reading = platform_counter_reading();
  return timer;
}

double stop_run_timer(const RunTimer& timer) {
  const int64_t stop_reading = platform_counter_reading();
  return elapsed_seconds(timer.frequency, timer.start_reading, stop_reading);
}

double elapsed_seconds(int64_t frequency, int64_t start_reading, int64_t stop_reading) {
  // The counter never runs backwards, so the unsigned difference is the tick count even when the
  // readings lie on both sides of a 32-bit or a sign boundary.
  const uint64_t ticks = static_cast<uint64_t>(stop_reading) - static_cast<uint64_t>(start_reading);
  std::feclearexcept(FE_ALL_EXCEPT);
  // Volatile keeps the division and the conversion between the clearing and the test of the
  // status flags.
  volatile long double numerator = static_cast<long double>(ticks);
  volatile long double denominator = static_cast<long double>(frequency);
  volatile long double quotient = numerator / denominator;
  volatile double seconds = static_cast<double>(quotient);
  const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  if (raised & FE_INVALID) {
    fail(FailureKind::InvalidOp);
  }
  if (raised & FE_DIVBYZERO) {
    fail(FailureKind::ZeroDivide);
  }
  if (raised & FE_OVERFLOW) {
    fail(FailureKind::Overflow);
  }
  return seconds;
}
