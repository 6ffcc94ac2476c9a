// SPDX-License-Identifier: MIT
// The report's time field: elapsed seconds as at least eight characters, rounded from their
// exact decimal value. Computes only.
#include "time_field.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "failure.hpp"

namespace {

constexpr int kSignificantDigits = 18;
constexpr int kDecimals = 4;
constexpr size_t kTimeFieldWidth = 8;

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

// A non-negative integer in base 10^9, lowest limb first, big enough for the exact value of any
// double scaled to an integer: m * 2^e needs at most 309 decimal digits, m * 5^1074 at most 767.
struct DecimalInteger {
  static constexpr uint32_t kLimbBase = 1'000'000'000;
  static constexpr int kLimbDigits = 9;
  uint32_t limbs[86];
  int size = 0;

  explicit DecimalInteger(uint64_t value) {
    do {
      limbs[size++] = static_cast<uint32_t>(value % kLimbBase);
      value /= kLimbBase;
    } while (value != 0);
  }

  // The factor is at most 5^13, so a limb's product and carry stay below 2^64.
  void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t product = uint64_t{limbs[i]} * factor + carry;
      limbs[i] = static_cast<uint32_t>(product % kLimbBase);
      carry = product / kLimbBase;
    }
    while (carry != 0) {
      limbs[size++] = static_cast<uint32_t>(carry % kLimbBase);
      carry /= kLimbBase;
    }
  }

  void multiply_by_power(uint32_t base, uint32_t largest_factor, int power_of_largest, int count) {
    for (; count >= power_of_largest; count -= power_of_largest) {
      multiply(largest_factor);
    }
    uint32_t rest = 1;
    for (; count > 0; --count) {
      rest *= base;
    }
    multiply(rest);
  }

  // The decimal digits, most significant first, without leading zeros; returns their count.
  int write_digits(char* text) const {
    char* at = text;
    for (int i = size - 1; i >= 0; --i) {
      uint32_t limb = limbs[i];
      char group[kLimbDigits];
      for (int d = kLimbDigits - 1; d >= 0; --d) {
        group[d] = static_cast<char>('0' + limb % 10);
        limb /= 10;
      }
      int first = 0;
      if (i == size - 1) {
        while (first < kLimbDigits - 1 && group[first] == '0') {
          ++first;
        }
      }
      for (int d = first; d < kLimbDigits; ++d) {
        *at++ = group[d];
      }
    }
    return static_cast<int>(at - text);
  }
};

// The exact value of the double, m * 2^e, is written out in decimal and rounded to 18
// significant digits, to nearest, an exact half to the even digit, as a correctly rounded
// conversion does.
SignificantDigits significant_digits(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int binary_exponent = -1074;
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    binary_exponent = biased_exponent - 1075;
  }
  SignificantDigits result{};
  for (char& digit : result.digits) {
    digit = '0';
  }
  if (mantissa == 0) {
    return result;
  }
  // m * 2^e is m * 2^e for e >= 0, and m * 5^-e / 10^-e below.
  DecimalInteger integer(mantissa);
  int decimal_exponent = 0;
  if (binary_exponent >= 0) {
    integer.multiply_by_power(2, uint32_t{1} << 29, 29, binary_exponent);
  } else {
    integer.multiply_by_power(5, 1'220'703'125, 13, -binary_exponent);  // 5^13
    decimal_exponent = binary_exponent;
  }
  char text[sizeof integer.limbs / sizeof integer.limbs[0] * DecimalInteger::kLimbDigits];
  const int length = integer.write_digits(text);
  result.exponent = length - 1 + decimal_exponent;
  const int kept = length < kSignificantDigits ? length : kSignificantDigits;
  for (int i = 0; i < kept; ++i) {
    result.digits[i] = text[i];
  }
  if (length <= kSignificantDigits) {
    return result;
  }
  const char next = text[kSignificantDigits];
  bool beyond = false;
  for (int i = kSignificantDigits + 1; i < length && !beyond; ++i) {
    beyond = text[i] != '0';
  }
  const bool odd = ((result.digits[kSignificantDigits - 1] - '0') & 1) != 0;
  if (next > '5' || (next == '5' && (beyond || odd))) {
    int at = kSignificantDigits - 1;
    while (at >= 0 && result.digits[at] == '9') {
      result.digits[at--] = '0';
    }
    if (at < 0) {
      result.digits[0] = '1';  // 99...9 became 100...0: one more power of ten
      ++result.exponent;
    } else {
      ++result.digits[at];
    }
  }
  return result;
}

}  // namespace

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
