// SPDX-License-Identifier: MIT
// The error report's text and the failed run's exit.
#include "failure.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using ::testing::ExitedWithCode;

// Each case is formatted into a buffer larger than its text, so only the format's own rules, and
// not the buffer's size, shape the result.
TEST(FailureText, FollowsTheReportFormat) {
  struct Case {
    const char* kind;
    const char* module;
    uintptr_t address;
    const char* message;
    const char* expected;
  };
  // Seven characters past the 63 that the report shows of a module name, so the expected text
  // loses exactly those seven.
  const std::string long_module(70, 'm');
  const std::string cut_report = "Exception ERangeError in module " + std::string(63, 'm') +
                                 " at 00000001.\nRange check error.";
  // The address is zero-padded to eight uppercase hexadecimal digits: 0x44DA becomes 000044DA. A
  // period closes the message unless it already ends with one or is empty.
  const Case cases[] = {
      {"EInOutError", "kalmiro", 0x44DA, "Invalid filename",
       "Exception EInOutError in module kalmiro at 000044DA.\nInvalid filename."},
      {"EIntOverflow", "kalmiro.exe", 0xABCDEF12, "Integer overflow",
       "Exception EIntOverflow in module kalmiro.exe at ABCDEF12.\nInteger overflow."},
      {"EInOutError", "k", 0, "Ends with a dot.",
       "Exception EInOutError in module k at 00000000.\nEnds with a dot."},
      {"EInOutError", "k", 0xff, "", "Exception EInOutError in module k at 000000FF.\n"},
      {"ERangeError", long_module.c_str(), 1, "Range check error", cut_report.c_str()},
  };
  for (const Case& c : cases) {
    char text[512];
    format_failure_text(text, sizeof text, c.kind, c.module, c.address, c.message);
    EXPECT_STREQ(text, c.expected);
  }
}

// A text that fills its buffer keeps the last byte for the terminator and writes nothing past
// the size it was given, in the message as in the report's text: a heap buffer of that size
// alone, so that the sanitizer sees a byte past it too, inside a larger one that shows it here.
TEST(FailureText, AFullBufferEndsWithItsTerminatorAndNothingPastIt) {
  constexpr size_t kSize = 24;
  constexpr char kUntouched = '~';
  const std::string module(63, 'm');
  for (const bool whole_text : {false, true}) {
    SCOPED_TRACE(whole_text ? "the report's text" : "the message");
    // Both sizes are too small for their text. The report's 24 bytes hold 23 characters,
    // "Exception EInOutError i"; the message's 14 hold 13, "I/O error 429" of "I/O error
    // 4294967295".
    const size_t size = whole_text ? kSize : kSize - 10;
    // Eight bytes beyond the size passed on show any overrun by changing from the fill character.
    std::string guarded(size + 8, kUntouched);
    auto exact = std::make_unique<char[]>(size);
    for (char* buffer : {guarded.data(), exact.get()}) {
      if (whole_text) {
        format_failure_text(buffer, size, "EInOutError", module.c_str(), 0x10, "I/O error 1117");
      } else {
        failure_message(FailureKind::InOutError, 4294967295u, buffer, size);
      }
    }
    // Without a terminator in the last byte, strlen would run on through the fill characters and
    // return more than size - 1.
    EXPECT_EQ(std::strlen(guarded.c_str()), size - 1);
    EXPECT_EQ(guarded.substr(size), std::string(guarded.size() - size, kUntouched));
    EXPECT_EQ(std::string(exact.get()), guarded.substr(0, size - 1));
  }
}

TEST(FailureText, KindNamesAndMessages) {
  struct Case {
    FailureKind kind;
    uint32_t code;
    const char* name;
    const char* message;
  };
  // An I/O code with a text of its own gives that text; another, such as 112, gives "I/O error"
  // and the number. The largest uint32_t must print unsigned, not as -1. The other kinds have one
  // fixed message each and are given code 0.
  const Case cases[] = {
      {FailureKind::InOutError, 2, "EInOutError", "File not found"},
      {FailureKind::InOutError, 3, "EInOutError", "Invalid filename"},
      {FailureKind::InOutError, 4, "EInOutError", "Too many open files"},
      {FailureKind::InOutError, 5, "EInOutError", "File access denied"},
      {FailureKind::InOutError, 100, "EInOutError", "Read beyond end of file"},
      {FailureKind::InOutError, 101, "EInOutError", "Disk full"},
      {FailureKind::InOutError, 106, "EInOutError", "Invalid numeric input"},
      {FailureKind::InOutError, 112, "EInOutError", "I/O error 112"},
      {FailureKind::InOutError, 4294967295u, "EInOutError", "I/O error 4294967295"},
      {FailureKind::IntOverflow, 0, "EIntOverflow", "Integer overflow"},
      {FailureKind::RangeError, 0, "ERangeError", "Range check error"},
      {FailureKind::OutOfMemory, 0, "EOutOfMemory", "Out of memory"},
      {FailureKind::ZeroDivide, 0, "EZeroDivide", "Floating point division by zero"},
      {FailureKind::InvalidOp, 0, "EInvalidOp", "Invalid floating point operation"},
      {FailureKind::Overflow, 0, "EOverflow", "Floating point overflow"},
  };
  for (const Case& c : cases) {
    char message[64];
    failure_message(c.kind, c.code, message, sizeof message);
    EXPECT_STREQ(failure_kind_name(c.kind), c.name);
    EXPECT_STREQ(message, c.message);
  }
}

// EXPECT_EXIT runs each call in a child process, so the exit does not end the test program. The
// anchors allow nothing before or after the report on standard error, and the address is matched
// only as eight digits because it depends on the build. The module is the test executable itself.
TEST(FailurePath, WritesTheReportToStandardErrorAndExitsWithOne) {
  EXPECT_EXIT(fail_io(3), ExitedWithCode(1),
              "^Application Error\nException EInOutError in module kalmiro_unit_tests at "
              "[0-9A-F]{8}\\.\nInvalid filename\\.\n$");
  EXPECT_EXIT(fail(FailureKind::OutOfMemory), ExitedWithCode(1),
              "^Application Error\nException EOutOfMemory in module kalmiro_unit_tests at "
              "[0-9A-F]{8}\\.\nOut of memory\\.\n$");
}

}  // namespace
