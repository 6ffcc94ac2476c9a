// SPDX-License-Identifier: MIT
// The report file's writer: a run's primes under three header lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "checked.hpp"

// What a report shows that was read once at start-up: the command line, copied into line 1,
// and the system's decimal separator, used in the time line.
struct ReportHeader {
  std::string_view command_line;
  char decimal_separator = '.';
};

// Writes the report file: the command line, the count, the time, then every entry of the list
// from index 0 to last that is greater than 0, one a line, found from the list's survivor masks
// (scan_survivors).
void WriteRunReport(const char* file_name, const ReportHeader& header, int32_t count,
                    double elapsed_seconds, const CheckedTable& list, int32_t last,
                    const uint32_t* masks);
