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

constexpr std::string_view kCommandLinePrefix = "//  ";
constexpr std::string_view kCountPrefix = "//  Count  :  ";
constexpr std::string_view kTimePrefix = "//  Time   :  ";

}  // namespace

void WriteRunReport(const char* file_name, const ReportHeader& header, int32_t count,
                    double elapsed_seconds, const CheckedTable& list, int32_t last,
                    const uint32_t* masks) {
  const int32_t* entries = list.checked_entries(0, last);
  const int32_t visited = last < 0 ? 0 : checked_add(last, 1);
  char count_digits[16];
  const auto converted = std::to_chars(count_digits, count_digits + sizeof count_digits, count);
  const std::string time_field = format_time_field(elapsed_seconds, header.decimal_separator);
  OutputFile output;
  create_output_file(output, file_name);
  write_line(output, kCommandLinePrefix, header.command_line);
  write_line(output, kCountPrefix,
             std::string_view(count_digits, static_cast<size_t>(converted.ptr - count_digits)));
  write_line(output, kTimePrefix, time_field);
  write_number_lines(output, entries, visited, masks);
  close_output_file(output);
}
