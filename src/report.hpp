// SPDX-License-Identifier: MIT
// The report file's writer: a run's primes under three header lines.
#pragma once

#include <cstdint>
#include <string_view>

// The start-up values that a report shows: the command line, read once at start-up and copied
// into line 1, and the system's decimal separator, used in the time line.
struct StartUpValues {
  std::string_view command_line;
  char decimal_separator = '.';
};

// Where a report goes: the file's name, and the values read at start-up that it shows.
struct ReportTarget {
  const char* file_name = nullptr;
  StartUpValues start_up;
};

// What a report shows of its run: the list of entry_count entries with their survivor masks
// (scan_survivors), how many of them are greater than 0, and the seconds the run took.
struct ReportContent {
  const int32_t* entries = nullptr;
  int32_t entry_count = 0;
  int32_t survivor_count = 0;
  const uint32_t* masks = nullptr;
  double elapsed_seconds = 0.0;
};

// Writes the report file: the command line, the survivor count, the time, then every entry
// greater than 0, one a line. The time field is made first, so that a time that cannot be
// shown ends the run before the file is touched.
void WriteRunReport(const ReportTarget& target, const ReportContent& content);
