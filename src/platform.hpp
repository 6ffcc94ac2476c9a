// The operating-system services the program needs. platform_posix.cpp and platform_win32.cpp
// implement them; no other file knows which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The raw command line, exactly as the system hands it over. Win32 returns GetCommandLineA and
// ignores argv. POSIX joins argv by single blanks, wrapping in double quotes every element that
// is empty or holds a character of code 1 to 32, so that the program's own splitting gives the
// elements back.
std::string platform_raw_command_line(int argc, char** argv);

// The system's decimal separator when it is one byte, else '.'. Called once at start-up; after
// it, nothing in the program depends on the C library's locale.
char platform_decimal_separator();

// Ticks per second of the high-resolution counter, and its current reading.
int64_t platform_counter_frequency();
int64_t platform_counter_reading();

// An open output file. On failure the file functions return the system's error code in the
// numbering of Win32 (3 invalid name, 5 access denied, 112 disk full, ...); 0 means success.
struct PlatformFile {
  intptr_t handle = -1;
  bool is_character_device = false;  // a terminal or a device such as /dev/null
};

// Creates the file anew for writing (an existing one is emptied); others may read it meanwhile.
uint32_t platform_create_file(const char* name, PlatformFile& file);
// Writes all of the bytes, continuing short writes; fails on the first error.
uint32_t platform_write_file(const PlatformFile& file, const char* bytes, size_t size);
uint32_t platform_close_file(const PlatformFile& file);

// Memory for a large table, on a 2 MiB boundary, which the system is asked to back with huge
// pages where it can: advice only, without them it is plain memory. nullptr when it cannot be
// had. It goes back through platform_give_back_large_memory, which takes nullptr too.
void* platform_take_large_memory(size_t bytes);
void platform_give_back_large_memory(void* memory);

// The base name of the running executable, NUL-terminated and cut to fit the buffer.
void platform_module_name(char* buffer, size_t size);

// How far the code address lies from the start of the executable's code.
uintptr_t platform_code_offset(const void* address);

// Shows the error report to the user: a message box on Windows, standard error elsewhere.
// Allocates no memory, since it may report that memory ran out.
void platform_show_error(const char* title, const char* text);

// Ends the process with the exit code.
[[noreturn]] void platform_exit(int code);
