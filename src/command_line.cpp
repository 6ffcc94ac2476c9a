// SPDX-License-Identifier: MIT
// Argument splitting, the argv forms of the arguments and the command line, and number
// reading, byte by byte as the system gives them.
#include "command_line.hpp"

#include <algorithm>

namespace {

constexpr char kQuote = '"';
// -1 is also a readable value: "-1" and "$FFFFFFFF" give the same result as text that is no
// number, so a caller cannot tell them apart.
constexpr int32_t kNotANumber = -1;
constexpr int kMaxHexDigits = 8;

// Blank, tab and the other control characters; bytes 128 to 255 are ordinary.
bool is_separator(char c) {
  // Code 0 is left out, so a NUL byte inside the text counts as part of a piece.
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit_value(char c) {
  if (is_decimal_digit(c)) {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

int32_t read_decimal(std::string_view digits, bool negative) {
  if (digits.empty()) {
    return kNotANumber;
  }
  // The magnitude is kept in 64 bits and stops growing past the 32-bit range, so any number of
  // digits can be read without overflow.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (const char c : digits) {
    if (!is_decimal_digit(c)) {
      return kNotANumber;
    }
    magnitude = magnitude * 10 + (c - '0');
    // Tested after each digit, so the magnitude is at most 2^31 before the next multiplication by
    // ten. The limit is one above INT32_MAX to let "-2147483648" through; the same digits without
    // the minus are turned away by the range test below.
    if (magnitude > kLimit) {
      return kNotANumber;
    }
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) {
    return kNotANumber;
  }
  return static_cast<int32_t>(value);
}

int32_t read_hexadecimal(std::string_view digits) {
  if (digits.empty()) {
    return kNotANumber;
  }
  uint32_t pattern = 0;
  int significant = 0;
  for (const char c : digits) {
    const int value = hex_digit_value(c);
    if (value < 0) {
      return kNotANumber;
    }
    // Leading zeros do not count: "$0000000012" reads as 18, while "$123456789" has nine
    // significant digits and is refused before the shift could push its top digit out.
    if (significant > 0 || value != 0) {
      ++significant;
    }
    if (significant > kMaxHexDigits) {
      return kNotANumber;
    }
    pattern = (pattern << 4) | static_cast<uint32_t>(value);
  }
  return static_cast<int32_t>(pattern);
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view command_line) {
  std::vector<std::string> pieces;
  size_t at = 0;
  const size_t end = command_line.size();
  while (true) {
    while (at < end) {
      if (is_separator(command_line[at])) {
        // Between pieces, separators and empty quote pairs are skipped alike, so a lone "" never
        // becomes an empty piece that would end the list early.
        ++at;
      } else if (command_line[at] == kQuote && at + 1 < end && command_line[at + 1] == kQuote) {
        at += 2;
      } else {
        break;
      }
    }
    std::string piece;
    // A quoted stretch may hold separators and does not end the piece: a"b c"d becomes the one
    // piece ab cd.
    while (at < end && !is_separator(command_line[at])) {
      if (command_line[at] == kQuote) {
        const size_t closing = command_line.find(kQuote, at + 1);
        // A quote that is never closed takes everything up to the end of the text.
        const size_t stop = closing == std::string_view::npos ? end : closing;
        piece.append(command_line.substr(at + 1, stop - at - 1));
        at = stop == end ? end : stop + 1;
      } else {
        piece.push_back(command_line[at]);
        ++at;
      }
    }
    // Only the end of the text yields an empty piece.
    if (piece.empty()) {
      break;
    }
    pieces.push_back(std::move(piece));
  }
  // The first piece is the program's own name.
  if (!pieces.empty()) {
    pieces.erase(pieces.begin());
  }
  return pieces;
}

std::vector<std::string> arguments_from_argv(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (*argv[i] != '\0') {
      arguments.emplace_back(argv[i]);
    }
  }
  return arguments;
}

std::string join_argv(int argc, const char* const* argv) {
  std::string command_line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) {
      command_line.push_back(' ');
    }
    const std::string_view element = argv[i];
    // Without its quotes an empty element would vanish among the blanks, and one holding a blank
    // would fall into two words.
    const bool quoted =
        element.empty() || std::any_of(element.begin(), element.end(), is_separator);
    if (quoted) {
      command_line.push_back(kQuote);
    }
    command_line.append(element);
    if (quoted) {
      command_line.push_back(kQuote);
    }
  }
  return command_line;
}

int32_t read_number(std::string_view text) {
  // Only blanks are skipped, not tabs, and only in front: "5 " is refused at its trailing blank.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return kNotANumber;
  }
  text.remove_prefix(first);
  switch (text.front()) {
    case '$':
      // A sign and "$" do not combine: "-$10" goes to the decimal reader, which stops at the "$".
      return read_hexadecimal(text.substr(1));
    case '-':
      return read_decimal(text.substr(1), true);
    case '+':
      return read_decimal(text.substr(1), false);
    default:
      return read_decimal(text, false);
  }
}
