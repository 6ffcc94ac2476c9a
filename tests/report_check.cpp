// SPDX-License-Identifier: MIT
// A report file read back for the end-to-end tests: its lines and header parsed, its primes
// checked against the oracle, and its time's digits masked.
#include "report_check.hpp"

#include "prime_oracle.hpp"

namespace {

// Takes one to ten digits with no leading zero, so "", "0", "007" and "+5" all fail. The length
// limit also keeps the callers' std::stoll and std::stoull within range, so they cannot throw on a
// text that passed.
bool is_plain_decimal(const std::string& text) {
  if (text.empty() || text.size() > 10 || text[0] == '0') {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Writes rest only when the prefix matches. A line shorter than the prefix compares unequal and
// returns false, so substr never starts past its end.
bool strip_prefix(const std::string& line, const std::string& prefix, std::string& rest) {
  if (line.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  rest = line.substr(prefix.size());
  return true;
}

}  // namespace

::testing::AssertionResult split_lines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    // Searching for either character makes a lone LF stop the scan too, instead of slipping into a
    // line's text.
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      return ::testing::AssertionFailure() << "text after the last line end at byte " << start;
    }
    // When a CR is the text's last byte, compare sees one character instead of two and reports a
    // mismatch without reading past the end.
    if (text.compare(end, 2, "\r\n") != 0) {
      return ::testing::AssertionFailure() << "a bare CR or LF at byte " << end;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult parse_report(const std::string& text, Report& report) {
  std::vector<std::string> lines;
  if (auto split = split_lines(text, lines); !split) {
    return split;
  }
  if (lines.size() < 3) {
    return ::testing::AssertionFailure() << "only " << lines.size() << " lines";
  }
  std::string count_text;
  // The prefixes are tried in order and the first mismatch ends the chain, so a failed parse can
  // leave the report partly filled.
  if (!strip_prefix(lines[0], "//  ", report.command_line) ||
      !strip_prefix(lines[1], "//  Count  :  ", count_text) ||
      !strip_prefix(lines[2], "//  Time   :  ", report.time_field)) {
    return ::testing::AssertionFailure() << "a header line has the wrong prefix";
  }
  if (!is_plain_decimal(count_text)) {
    return ::testing::AssertionFailure() << "count is not plain decimal: '" << count_text << "'";
  }
  report.count = std::stoll(count_text);
  report.primes.clear();
  for (size_t i = 3; i < lines.size(); ++i) {
    if (!is_plain_decimal(lines[i])) {
      return ::testing::AssertionFailure()
             << "line " << i + 1 << " is not plain decimal: '" << lines[i] << "'";
    }
    report.primes.push_back(static_cast<uint32_t>(std::stoull(lines[i])));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult lists_exactly_the_primes(const Report& report, uint32_t low,
                                                    uint32_t high) {
  if (report.count != static_cast<int64_t>(report.primes.size())) {
    return ::testing::AssertionFailure() << "count line says " << report.count << " but "
                                         << report.primes.size() << " primes are listed";
  }
  size_t next = 0;
  // The counter is 64 bits wide so that the loop ends when high is 4294967295; a 32-bit one would
  // wrap to 0 and go on.
  for (uint64_t n = low; n <= high; ++n) {
    if (!is_prime(static_cast<uint32_t>(n))) {
      continue;
    }
    // next is the index of the first entry not yet matched. For 2..5, a list of 2, 3, 4, 5 stops
    // at n = 5 with "found 4", so a wrong or repeated entry shows up as a missing prime.
    if (next >= report.primes.size() || report.primes[next] != n) {
      return ::testing::AssertionFailure()
             << "prime " << n << " is missing; found "
             << (next < report.primes.size() ? std::to_string(report.primes[next]) : "the end");
    }
    ++next;
  }
  // Entries left over come after the last prime of the range, such as a 7 listed for 2..5.
  if (next != report.primes.size()) {
    return ::testing::AssertionFailure()
           << report.primes[next] << " is listed but is no prime in " << low << ".." << high;
  }
  return ::testing::AssertionSuccess();
}

std::string masked_time(std::string text) {
  const size_t line3 = text.find("//  Time");
  if (line3 != std::string::npos) {
    // Stopping at the CR leaves the listed primes alone. Blanks and the separator stay, so "
    // 0,5000" becomes "  #,####" and the field's layout can still be compared.
    for (size_t at = line3; at < text.size() && text[at] != '\r'; ++at) {
      if (text[at] >= '0' && text[at] <= '9') {
        text[at] = '#';
      }
    }
  }
  return text;
}
