// SPDX-License-Identifier: MIT
// The POSIX layer's translation of errno values into the Win32 error codes that the error
// report shows, declared here so that its table can be tested and printed for the documents,
// and its reading of the names that stand for descriptors, declared for its tests.
#pragma once

#include <cstdint>
#include <span>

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

// The descriptor that the name stands for: 0, 1 and 2 for /dev/stdin, /dev/stdout and
// /dev/stderr, N for /dev/fd/N and /proc/self/fd/N with N as /proc spells it; -1 for any other
// name, which is a file's.
int posix_descriptor_named(const char* name);
