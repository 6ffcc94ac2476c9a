// SPDX-License-Identifier: MIT
// The run timer and the run report: every run times its sieving with the high-resolution
// counter and then writes its primes under three header lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "checked.hpp"

// What a report shows that was read once at start-up: the command line, copied into line 1,
// and the system's decimal separator, used in the time line.
struct ReportHeader {
  std::string_view command_line;
  char decimal_separator = '.';
};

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

// The time as "%8.4f" would show it after rounding to 18 significant digits and then to four
// decimals, a fifth decimal of 5 or more rounding up; the separator stands for the point.
// The seconds must be finite and not negative (-0 counts as 0): any other value ends the run
// with EInvalidOp.
std::string format_time_field(double seconds, char separator);

// Writes the report file: the command line, the count, the time, then every entry of the list
// from index 0 to last that is greater than 0, one a line. The masks are the list's survivor
// masks from scan_survivors, or nullptr for the writer to find the entries itself.
void WriteRunReport(const char* file_name, const ReportHeader& header, int32_t count,
                    double elapsed_seconds, const CheckedTable& list, int32_t last,
                    const uint32_t* masks);
