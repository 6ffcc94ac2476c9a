// SPDX-License-Identifier: MIT
// Reading a report file back and checking its primes against the independent oracle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The lines of a text whose every line ends with CR LF, the last one too; fails on a bare CR or
// LF, or on text after the last line end.
::testing::AssertionResult split_lines(const std::string& text, std::vector<std::string>& lines);

struct Report {
  std::string command_line;  // line 1 without its "//  "
  int64_t count = -1;        // line 2's number
  std::string time_field;    // line 3 without its prefix
  std::vector<uint32_t> primes;
};

// Parses the three header lines and the list of numbers, checking the fixed prefixes and that
// every number is plain decimal.
::testing::AssertionResult parse_report(const std::string& text, Report& report);

// The report's count matches its list, and the list is exactly the primes from low to high in
// increasing order, by the oracle.
::testing::AssertionResult lists_exactly_the_primes(const Report& report, uint32_t low,
                                                    uint32_t high);

// The text with the digits of its time line masked, since runs measure different times. The
// time line is the one that starts with "//  Time"; a text without one comes back as it is.
// The scripts' masked_time (tests/report_header.sh) masks the same.
std::string masked_time(std::string text);
