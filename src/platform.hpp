// SPDX-License-Identifier: MIT
// The operating-system services the program needs. The platform_posix_*.cpp files and
// platform_win32.cpp implement them; no other file knows which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

// Prepares the process before anything else runs. POSIX opens /dev/null (where there is none,
// the root directory) on any of descriptors 0, 1 and 2 that is closed, so that no file of the
// program's can take their place and no name such as /dev/stdout reaches the place holder,
// and ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file size limit fails the write
// instead of killing the process. Win32 checks that the ANSI
// command line it hands over is the one the user typed: for a character that the ANSI code
// page lacks, the system puts a look-alike or a '?' in the ANSI copy (an a with a macron
// becomes a plain a, a fullwidth slash a slash), and the line would name another file.
// Returns the system's error code when a descriptor cannot be held, or
// kErrorNoUnicodeTranslation when the line is not exact; else 0.
uint32_t platform_start_up();

// The command line as one text, when the system hands it over so (Win32: GetCommandLineA):
// the program then splits it by its own rules. nullptr where the system hands over the
// arguments one by one (POSIX argv).
const char* platform_raw_command_line();

// The system's decimal separator when it is one byte, else '.'. Called once at start-up; after
// it, nothing in the program depends on the C library's locale.
char platform_decimal_separator();

// Ticks per second of the high-resolution counter, and its current reading.
int64_t platform_counter_frequency();
int64_t platform_counter_reading();

// Win32 error codes that the program raises itself.
constexpr uint32_t kErrorWriteFault = 29;        // a write that took no byte and gave no error
constexpr uint32_t kErrorSharingViolation = 32;  // another process is writing the file
// Win32 alone: the command line holds a character that the ANSI code page lacks.
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;

// An open output file. On failure the file functions return the system's error code in the
// numbering of Win32 (3 invalid name, 5 access denied, 112 disk full, ...); 0 means success.
struct PlatformFile {
  intptr_t handle = -1;
  bool is_character_device = false;  // a terminal or a device such as /dev/null
};

// Creates the file anew for writing: an existing one is emptied. Others may read it meanwhile
// but not write it: a file that another run is writing gives kErrorSharingViolation and stays
// as it is. On POSIX that exclusion is an advisory lock on regular files, and a name that
// stands for one of the process's own descriptors (/dev/stdout, /dev/fd/N) is written through
// that descriptor, at its offset and with its flags, neither locked nor emptied.
uint32_t platform_create_file(const char* name, PlatformFile& file);
// Writes all of the bytes, continuing short writes; fails on the first error, and with
// kErrorWriteFault when the system accepts no byte at all.
uint32_t platform_write_file(const PlatformFile& file, const char* bytes, size_t size);
uint32_t platform_close_file(const PlatformFile& file);

// Memory for a table from the plain heap, as malloc gives it; nullptr when it cannot be had. It
// goes back through platform_give_back_memory, which takes nullptr too.
void* platform_take_memory(size_t bytes);
void platform_give_back_memory(void* memory);

// Memory for a large table, on a 2 MiB boundary, which the system is asked to back with huge
// pages where it can: advice only, without them it is plain memory. nullptr when it cannot be
// had. It goes back through platform_give_back_large_memory, which takes nullptr too.
void* platform_take_large_memory(size_t bytes);
void platform_give_back_large_memory(void* memory);

// The full path of the running executable, NUL-terminated and cut to fit the buffer. Where the
// system cannot show the path (POSIX without /proc, or a path too long for it), at least its
// file name: the one it was started by, else argv[0]'s, else "kalmiro".
void platform_module_path(char* buffer, size_t size);
// The characters that end a directory in a path.
const char* platform_path_separators();
// The character after the one at the text (not its terminator), as the system reads a file
// name: in a double-byte code page of Windows a character may take two bytes, and its second
// byte may be that of a separator; in UTF-8 up to four.
const char* platform_next_character(const char* text);

// How far the code address lies from the start of the executable's code.
uintptr_t platform_code_offset(const void* address);

// Shows the error report to the user: a message box on Windows, standard error elsewhere.
// Allocates no memory, since it may report that memory ran out.
void platform_show_error(const char* title, const char* text);

// Ends the process with the exit code.
[[noreturn]] void platform_exit(int code);
