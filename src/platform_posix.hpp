// SPDX-License-Identifier: MIT
// The POSIX layer's translation of errno values into the Win32 error codes that the error
// report shows, declared here so that its table can be tested and printed for the documents.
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
