// SPDX-License-Identifier: MIT
// The POSIX layer's translation of errno values into the Win32 error codes that the error
// report shows, declared here so that its table can be tested.
#pragma once

#include <cstdint>

// The Win32 code of an errno from open, write, close, fstat, fcntl or ftruncate. An errno the
// table does not know gives 31 (ERROR_GEN_FAILURE), never a code with a message of its own.
uint32_t posix_error_code(int error);
