// SPDX-License-Identifier: MIT
// What the files of the POSIX layer share beyond platform.hpp: the Win32 codes they name, the
// translation of errno values into the codes that the error report shows (declared here too so
// that its table can be tested and printed for the documents), and its reading of the names
// that stand for descriptors, declared for its tests.
#pragma once

#include <cstdint>
#include <span>

// The Win32 codes that the POSIX layer names, by their Win32 names.
enum : uint32_t {
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kNotReady = 21,
  kGeneralFailure = 31,
  kLockViolation = 33,
  kNotSupported = 50,
  kDeviceDoesNotExist = 55,
  kUnexpectedNetworkError = 59,
  kNetworkNameDeleted = 64,
  kInvalidParameter = 87,
  kBrokenPipe = 109,
  kDiskFull = 112,
  kNameTooLong = 206,
  kFileTooLarge = 223,
  kNoAccessToMemory = 998,
  kFileInvalid = 1006,
  kIoDevice = 1117,
  kCannotResolveFilename = 1921,
};

// One row of the errno table: an errno and the Win32 code that the error report shows for it.
struct ErrnoCode {
  int error;
  uint32_t code;
};

// The errno table itself, one row an errno, grouped by code.
std::span<const ErrnoCode> posix_errno_table();

// The Win32 code of an errno from open, write, close, fstat, fcntl or ftruncate, by the table.
// An errno the table does not hold gives 31 (ERROR_GEN_FAILURE), never a code with a message
// of its own.
uint32_t posix_error_code(int error);

// The descriptor that the name stands for whatever the file system holds, as bash takes it: 0, 1
// and 2 for /dev/stdin, /dev/stdout and /dev/stderr, N for /dev/fd/N, /proc/self/fd/N and
// /proc/thread-self/fd/N, with N as /proc spells it, and extra slashes and "." names allowed;
// -1 for any other name, whose meaning the kernel's resolution decides. Looks at nothing.
int posix_descriptor_spelled(const char* name);
