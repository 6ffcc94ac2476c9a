// SPDX-License-Identifier: MIT
// The error report and the end of a failed run. Builds its text in fixed buffers, so that it
// still works when the heap is exhausted.
#include "failure.hpp"

#include <charconv>
#include <cstring>
#include <iterator>

#include "platform.hpp"

namespace {

constexpr const char* kReportTitle = "Application Error";
constexpr size_t kModuleNameLimit = 63;
constexpr int kAddressDigits = 8;
constexpr int kFailedExitCode = 1;

// Appends to a fixed buffer, silently cutting what does not fit, and keeps it NUL-terminated.
struct FixedText {
  char* buffer;
  size_t size;
  size_t used = 0;

  FixedText(char* target, size_t capacity) : buffer(target), size(capacity) { buffer[0] = '\0'; }

  void append(const char* text) { append(text, std::strlen(text)); }
  void append(const char* text, size_t length) {
    const size_t room = size - 1 - used;
    const size_t taken = length < room ? length : room;
    std::memcpy(buffer + used, text, taken);
    used += taken;
    buffer[used] = '\0';
  }
};

// The name and the standard message of each kind, indexed by FailureKind.
struct KindText {
  FailureKind kind;
  const char* name;
  const char* message;
};
constexpr KindText kKindTexts[] = {
    {FailureKind::InOutError, "EInOutError", "I/O error"},
    {FailureKind::IntOverflow, "EIntOverflow", "Integer overflow"},
    {FailureKind::RangeError, "ERangeError", "Range check error"},
    {FailureKind::OutOfMemory, "EOutOfMemory", "Out of memory"},
    {FailureKind::ZeroDivide, "EZeroDivide", "Floating point division by zero"},
    {FailureKind::InvalidOp, "EInvalidOp", "Invalid floating point operation"},
    {FailureKind::Overflow, "EOverflow", "Floating point overflow"},
};

// A kind added to the enum without its text, or texts out of order, fail the build.
constexpr bool every_kind_in_its_place() {
  if (std::size(kKindTexts) != static_cast<size_t>(FailureKind::Count)) {
    return false;
  }
  for (size_t i = 0; i < std::size(kKindTexts); ++i) {
    if (static_cast<size_t>(kKindTexts[i].kind) != i) {
      return false;
    }
  }
  return true;
}
static_assert(every_kind_in_its_place(),
              "kKindTexts must hold one entry per FailureKind, in order");

const KindText& kind_text(FailureKind kind) {
  return kKindTexts[static_cast<size_t>(kind)];
}

const char* io_message(uint32_t code) {
  for (const IoMessage& known : kIoMessages) {
    if (known.code == code) {
      return known.text;
    }
  }
  return nullptr;
}

// The error report's text, in static storage: a failure met on a small stack still has room
// to report (the dynamically linked program's first calls into the C library, which the
// report makes, take stack of their own), and a run reports once, at its first failure.
struct ReportBuffers {
  char message[64];
  char module_path[4096];
  char text[512];
};
ReportBuffers report_buffers;

[[noreturn]] void report_and_exit(FailureKind kind, uint32_t system_code, const void* address) {
  ReportBuffers& b = report_buffers;
  failure_message(kind, system_code, b.message, sizeof b.message);
  platform_module_path(b.module_path, sizeof b.module_path);
  format_failure_text(b.text, sizeof b.text, failure_kind_name(kind), base_name(b.module_path),
                      platform_code_offset(address), b.message);
  platform_show_error(kReportTitle, b.text);
  platform_exit(kFailedExitCode);
}

}  // namespace

const char* failure_kind_name(FailureKind kind) {
  return kind_text(kind).name;
}

const char* base_name(const char* path) {
  const char* separators = platform_path_separators();
  const char* name = path;
  for (const char* c = path; *c != '\0'; c = platform_next_character(c)) {
    if (std::strchr(separators, *c) != nullptr) {
      name = c + 1;
    }
  }
  return name;
}

void failure_message(FailureKind kind, uint32_t system_code, char* buffer, size_t size) {
  FixedText out{buffer, size};
  if (kind != FailureKind::InOutError) {
    out.append(kind_text(kind).message);
    return;
  }
  if (const char* known = io_message(system_code)) {
    out.append(known);
    return;
  }
  char digits[16];
  const auto converted = std::to_chars(digits, digits + sizeof digits, system_code);
  out.append("I/O error ");
  out.append(digits, static_cast<size_t>(converted.ptr - digits));
}

void format_failure_text(char* buffer, size_t size, const char* kind_name, const char* module,
                         uintptr_t address, const char* message) {
  FixedText out{buffer, size};
  out.append("Exception ");
  out.append(kind_name);
  out.append(" in module ");
  // Whole characters as the system reads the name, up to the limit: a cut never splits a
  // double-byte character.
  size_t module_length = 0;
  for (const char* c = module; *c != '\0';) {
    c = platform_next_character(c);
    const auto length = static_cast<size_t>(c - module);
    if (length > kModuleNameLimit) {
      break;
    }
    module_length = length;
  }
  out.append(module, module_length);
  out.append(" at ");
  char hex[2 * sizeof address + 1];
  const auto converted = std::to_chars(hex, hex + sizeof hex, address, 16);
  const auto hex_length = static_cast<int>(converted.ptr - hex);
  for (int pad = hex_length; pad < kAddressDigits; ++pad) {
    out.append("0");
  }
  for (char* digit = hex; digit != converted.ptr; ++digit) {
    const char upper =
        (*digit >= 'a' && *digit <= 'f') ? static_cast<char>(*digit - 'a' + 'A') : *digit;
    out.append(&upper, 1);
  }
  out.append(".\n");
  out.append(message);
  const size_t message_length = std::strlen(message);
  if (message_length != 0 && message[message_length - 1] != '.') {
    out.append(".");
  }
}

// Not inlined, so that the return address names the place where the failure was raised.
[[gnu::noinline]] void fail(FailureKind kind) {
  report_and_exit(kind, 0, __builtin_return_address(0));
}

[[gnu::noinline]] void fail_io(uint32_t system_code) {
  report_and_exit(FailureKind::InOutError, system_code, __builtin_return_address(0));
}
