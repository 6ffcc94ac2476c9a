// SPDX-License-Identifier: MIT
// The one failure path: every failure of the program ends the run here, with an error report
// and exit code 1. Nothing is cleaned up on the way: files stay as far as they were written.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FailureKind {
  InOutError,   // a file could not be created, written or closed
  IntOverflow,  // a checked addition, subtraction or multiplication overflowed
  RangeError,   // a checked table index lay outside its table
  OutOfMemory,  // a heap request could not be met
  ZeroDivide,   // a floating-point division by zero
  InvalidOp,    // an invalid floating-point operation, such as 0 / 0
  Overflow,     // a floating-point overflow
  Count,        // the number of kinds; keep it last
};

// The file error codes (Win32 numbering) that have a message of their own; any other code
// shows as "I/O error N".
struct IoMessage {
  uint32_t code;
  const char* text;
};
inline constexpr IoMessage kIoMessages[] = {
    {2, "File not found"},          {3, "Invalid filename"},          {4, "Too many open files"},
    {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
    {106, "Invalid numeric input"},
};

// Reports a failure of the kind with its standard message and ends the process with code 1.
[[noreturn]] void fail(FailureKind kind);
// Reports a failed file operation by the system's error code (Win32 numbering).
[[noreturn]] void fail_io(uint32_t system_code);

// The pieces of the report, exposed for the tests.
const char* failure_kind_name(FailureKind kind);
// The file name at the end of the path, after the last of the system's directory separators,
// with the path read character by character as the system reads it.
const char* base_name(const char* path);
// The message of a failure; for InOutError the one that the error code selects.
// Writes into the buffer, which must hold 64 bytes.
void failure_message(FailureKind kind, uint32_t system_code, char* buffer, size_t size);
// "Exception %s in module %s at %p.\n%s%s": the address in 8 upper-case hex digits, the module
// name cut to the whole characters within 63 bytes, and a "." after a message that does not end
// with one.
void format_failure_text(char* buffer, size_t size, const char* kind_name, const char* module,
                         uintptr_t address, const char* message);
