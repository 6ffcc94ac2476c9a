// SPDX-License-Identifier: MIT
// The time field's rounding and layout.
#include "time_field.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;

TEST(TimeField, RoundsToFourDecimalsInAFieldOfEight) {
  struct Case {
    double seconds;
    char separator;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, '.', "  0.0000"},
      {0.0000499, '.', "  0.0000"},
      {0.00005, '.', "  0.0001"},
      {0.0042, '.', "  0.0042"},
      {0.0042, ',', "  0,0042"},
      {12.5, '.', " 12.5000"},
      {1234.56789, '.', "1234.5679"},
      {123456789.0, '.', "123456789.0000"},
      // Exact binary ties: a fifth decimal of 5 rounds up, not to even.
      {0.03125, '.', "  0.0313"},
      {0.15625, '.', "  0.1563"},
      // Carries run through the integer part.
      {9.99995, '.', " 10.0000"},
      {999.99996, '.', "1000.0000"},
      {1e-300, '.', "  0.0000"},
      {1e20, '.', "100000000000000000000.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(format_time_field(c.seconds, c.separator), c.expected);
  }
}

TEST(TimeField, ANegativeOrNonFiniteTimeEndsTheRunWithAnInvalidOperation) {
  for (const double seconds :
       {-1.0, -1e-300, -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(seconds);
    EXPECT_EXIT(format_time_field(seconds, '.'), ExitedWithCode(1),
                "EInvalidOp.*\nInvalid floating point operation\\.\n");
  }
  // Zero with its sign set is zero, and the largest finite value is still a time.
  EXPECT_EQ(format_time_field(-0.0, '.'), "  0.0000");
  EXPECT_EQ(format_time_field(std::numeric_limits<double>::max(), '.').size(), 309U + 5U);
}

// The field by another road: the C library's "%.17e" gives the 18 significant digits, correctly
// rounded; the decimal text they stand for then gets 5 added at its fifth decimal and is cut
// after the fourth.
std::string reference_time_field(double seconds) {
  char scientific[64];
  std::snprintf(scientific, sizeof scientific, "%.17e", seconds);
  std::string digits;
  digits.push_back(scientific[0]);
  digits.append(scientific + 2, 17);
  const int exponent = std::stoi(scientific + 20);  // just after the 'e'
  // Integer digits, then exactly five decimals.
  std::string integer = exponent >= 0 ? digits.substr(0, static_cast<size_t>(exponent) + 1) : "0";
  if (exponent >= 0) {
    integer.resize(static_cast<size_t>(exponent) + 1, '0');
  }
  std::string decimals;
  for (int power = -1; power >= -5; --power) {
    const int index = exponent - power;
    decimals.push_back(index >= 0 && index < 18 ? digits[static_cast<size_t>(index)] : '0');
  }
  std::string number = integer + decimals;
  int carry = 5;
  for (size_t i = number.size(); i-- > 0 && carry != 0;) {
    const int sum = number[i] - '0' + carry;
    number[i] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  if (carry != 0) {
    number = "1" + number;
  }
  number.pop_back();  // the fifth decimal
  const size_t integer_length = number.size() - 4;
  const size_t first_digit = number.find_first_not_of('0');
  const size_t skipped = first_digit < integer_length ? first_digit : integer_length - 1;
  const std::string field =
      number.substr(skipped, integer_length - skipped) + "." + number.substr(integer_length);
  if (field.size() >= 8) {
    return field;
  }
  return std::string(8 - field.size(), ' ') + field;
}

TEST(TimeField, AgreesWithTheCLibrarysCorrectlyRoundedDigits) {
  std::vector<double> values = {
      // Exact halves at the 19th significant digit, which go to the even 18th digit.
      std::ldexp(1.0, -27),
      10000000000000.03125,
      100000000000000.0625,
      1e15 + 0.125,
      1e16 + 2.0,
      123456789012345.6875,
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      0.00005,
      0.00004999999999999999,
      9.99995,
      0.99995,
      0.000149999999999999};
  // Bit patterns of every size, and times as the runs see them.
  uint64_t state = 0x2545F4914F6CDD1DULL;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double pattern = std::bit_cast<double>(state >> 1);  // sign bit clear
    if (std::isfinite(pattern)) {
      values.push_back(pattern);
    }
    values.push_back(static_cast<double>(state % 100'000'000'000ULL) / 1e9);
    values.push_back(static_cast<double>(state % 1'000'000ULL) / 1e9 + 0.00005);
  }
  for (const double seconds : values) {
    SCOPED_TRACE(seconds);
    ASSERT_EQ(format_time_field(seconds, '.'), reference_time_field(seconds));
  }
}

}  // namespace
