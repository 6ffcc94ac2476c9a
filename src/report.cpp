// SPDX-License-Identifier: MIT
// Run timing, the time field's rounding, and the report file's layout.
#include "report.hpp"

#include <cfenv>
#include <charconv>
#include <limits>
#include <string_view>

#include "failure.hpp"
#include "output_file.hpp"
#include "platform.hpp"
#include "report_lines.hpp"

namespace {

constexpr int kSignificantDigits = 18;
constexpr int kDecimals = 4;
constexpr size_t kTimeFieldWidth = 8;

constexpr std::string_view kCommandLinePrefix = "//  ";
constexpr std::string_view kCountPrefix = "//  Count  :  ";
constexpr std::string_view kTimePrefix = "//  Time   :  ";

// The digits of a non-negative value rounded to 18 significant digits, with the power of ten
// of the first digit.
struct SignificantDigits {
  char digits[kSignificantDigits];
  int exponent;

  int digit_at(int power) const {
    const int index = exponent - power;
    return (index >= 0 && index < kSignificantDigits) ? digits[index] - '0' : 0;
  }
};

SignificantDigits significant_digits(double value) {
  // Scientific notation with 17 digits after the point: "d.ddddddddddddddddde+XX".
  char text[64];
  const auto converted = std::to_chars(text, text + sizeof text, value,
                                       std::chars_format::scientific, kSignificantDigits - 1);
  SignificantDigits result{};
  result.digits[0] = text[0];
  for (int i = 1; i < kSignificantDigits; ++i) {
    result.digits[i] = text[i + 1];
  }
  const char* exponent_text = text + kSignificantDigits + 2;  // just after the 'e'
  if (*exponent_text == '+') {
    ++exponent_text;
  }
  std::from_chars(exponent_text, converted.ptr, result.exponent);
  return result;
}

}  // namespace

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

std::string format_time_field(double seconds, char separator) {
  // Anything else would leave a sign, "inf" or "nan" where the digits are read.
  if (!(seconds >= 0.0) || seconds > std::numeric_limits<double>::max()) {
    fail(FailureKind::InvalidOp);
  }
  // Adding 0 turns -0 into +0, which has no sign to print.
  const SignificantDigits value = significant_digits(seconds + 0.0);
  // Decimal digits from the highest power down to 10^-4, most significant first.
  const int highest = value.exponent > 0 ? value.exponent : 0;
  std::string digits;
  for (int power = highest; power >= -kDecimals; --power) {
    digits.push_back(static_cast<char>('0' + value.digit_at(power)));
  }
  if (value.digit_at(-kDecimals - 1) >= 5) {
    size_t at = digits.size();
    while (at > 0 && digits[at - 1] == '9') {
      digits[--at] = '0';
    }
    if (at == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[at - 1];
    }
  }
  const size_t integer_length = digits.size() - kDecimals;
  const size_t first_digit = digits.find_first_not_of('0');
  const size_t leading_zeros =
      first_digit < integer_length ? first_digit : integer_length - 1;  // keep one "0"
  std::string field = digits.substr(leading_zeros, integer_length - leading_zeros);
  field.push_back(separator);
  field.append(digits, integer_length, kDecimals);
  if (field.size() < kTimeFieldWidth) {
    field.insert(0, kTimeFieldWidth - field.size(), ' ');
  }
  return field;
}

void WriteRunReport(const char* file_name, const ReportHeader& header, int32_t count,
                    double elapsed_seconds, const CheckedTable& list, int32_t last) {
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
  write_number_lines(output, entries, visited);
  close_output_file(output);
}
