// SPDX-License-Identifier: MIT
// The report file's layout: the header lines, then the list's lines.
#include "report.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include "output_file.hpp"
#include "report_lines.hpp"
#include "time_field.hpp"

namespace {

// Lays out the report as three prefixed header lines, then the number lines, through one
// OutputFile created, filled in order and closed in a single call.
constexpr std::string_view kCommandLinePrefix = "//  ";
constexpr std::string_view kCountPrefix = "//  Count  :  ";
constexpr std::string_view kTimePrefix = "//  Time   :  ";

}  // namespace

void WriteRunReport(const ReportTarget& target, const ReportContent& content) {
  // An int32_t needs at most 11 characters, so the conversion cannot run out of room.
  char count_digits[16];
  const auto converted =
      std::to_chars(count_digits, count_digits + sizeof count_digits, content.survivor_count);
  const std::string time_field =
      format_time_field(content.elapsed_seconds, target.start_up.decimal_separator);
  OutputFile output;
  create_output_file(output, target.file_name);
  write_line(output, kCommandLinePrefix, target.start_up.command_line);
  // to_chars writes no terminator, so its end pointer gives the length: 4 for 6542.
  write_line(output, kCountPrefix,
             std::string_view(count_digits, static_cast<size_t>(converted.ptr - count_digits)));
  write_line(output, kTimePrefix, time_field);
  // A character device gets its lines from the entries, other output from the masks, so both must
  // describe the same list.
  write_number_lines(output, content.entries, content.entry_count, content.masks);
  close_output_file(output);
}
