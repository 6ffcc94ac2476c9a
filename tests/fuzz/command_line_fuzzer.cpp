// SPDX-License-Identifier: MIT
// libFuzzer target for the command line: the splitting and the number reading, each checked
// against properties and an independent reference, not just for crashes. The normal test
// build links it with replay_main.cpp instead of libFuzzer, to replay the seed corpus.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"

namespace {

[[noreturn]] void property_broken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

bool is_separator(unsigned char c) {
  return c >= 1 && c <= 32;
}

// The number rules restated with the C library's conversions and explicit range checks.
int32_t reference_number(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') {
    ++at;
  }
  std::string rest(text.substr(at));
  if (rest.empty()) {
    return -1;
  }
  if (rest[0] == '$') {
    const std::string digits = rest.substr(1);
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return -1;
    }
    const size_t first_significant = digits.find_first_not_of('0');
    if (first_significant != std::string::npos && digits.size() - first_significant > 8) {
      return -1;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16)));
  }
  const size_t digits_from = (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
  const std::string digits = rest.substr(digits_from);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  errno = 0;
  const long long value = std::strtoll(rest.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return -1;
  }
  return static_cast<int32_t>(value);
}

void check_splitting(std::string_view text) {
  const std::vector<std::string> arguments = split_command_line(text);
  const bool has_quote = text.find('"') != std::string_view::npos;
  for (const std::string& argument : arguments) {
    if (argument.empty()) {
      property_broken("an empty argument");
    }
    if (argument.find('"') != std::string::npos) {
      property_broken("a double quote inside an argument");
    }
    // Only a quoted stretch can carry a separator into an argument.
    if (!has_quote) {
      for (const char c : argument) {
        if (is_separator(static_cast<unsigned char>(c))) {
          property_broken("an unquoted separator inside an argument");
        }
      }
    }
  }
}

// The input cut at NUL bytes is an argv. Its arguments are the nonempty elements after the
// first, each whole. Whenever no element holds a double quote and the first is not empty, the
// joined line, split by the command-line rules, gives those same arguments.
void check_argv(std::string_view data) {
  std::vector<std::string> elements;
  size_t start = 0;
  while (start <= data.size()) {
    const size_t end = std::min(data.find('\0', start), data.size());
    elements.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& element : elements) {
    argv.push_back(element.c_str());
  }
  const int argc = static_cast<int>(argv.size());
  const std::vector<std::string> arguments = arguments_from_argv(argc, argv.data());
  size_t expected_count = 0;
  bool plain = !elements[0].empty();
  for (size_t i = 0; i < elements.size(); ++i) {
    plain = plain && elements[i].find('"') == std::string::npos;
    if (i > 0 && !elements[i].empty()) {
      if (expected_count >= arguments.size() || arguments[expected_count] != elements[i]) {
        property_broken("an argv element is not taken whole");
      }
      ++expected_count;
    }
  }
  if (arguments.size() != expected_count) {
    property_broken("argv gives more arguments than its nonempty elements");
  }
  if (plain && split_command_line(join_argv(argc, argv.data())) != arguments) {
    property_broken("the joined line does not read back as the arguments");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (read_number(text) != reference_number(text)) {
    property_broken("the number reader disagrees with the reference");
  }
  check_splitting(text);
  check_argv(text);
  return 0;
}
