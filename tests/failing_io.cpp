// SPDX-License-Identifier: MIT
// A library for LD_PRELOAD that makes the file calls on one file misbehave, to test how the
// program meets a failing disk or file system. KALMIRO_FAULT_FILE names the file (as the
// program's working directory sees it) and KALMIRO_FAULT says what happens to it:
//   write-eio   every write fails with EIO
//   write-zero  every write returns 0, as a file system that accepts no bytes
//   close-eio   the close fails with EIO (the descriptor is gone all the same, as on Linux)
//   hold        the second write waits until the file KALMIRO_HOLD_MARKER, which it creates,
//               has been removed: the run holds the file open, its first chunk written,
//               while a test acts
//   write-errno:N  every write fails with the errno N
//   open-errno:N   an open of exactly the name KALMIRO_FAULT_FILE fails with the errno N,
//                  before anything is created
//   write-nth-eio  the write numbered KALMIRO_FAULT_WRITE (from 1) fails with EIO; the ones
//                  before it go through
//   write-slow  each of the first ten writes waits 100 ms, then goes through
//   write-short each write takes at most 37 bytes, as a pipe or a signal may cut it short
//   lock-errno:N   a lock of the file (fcntl F_OFD_SETLK) fails with the errno N, as on a file
//                  system that keeps no locks
// Calls on every other descriptor go through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kHoldPolls = 6000;  // of 10 ms: a test that never releases the run fails in a minute

const char* fault() {
  const char* value = std::getenv("KALMIRO_FAULT");
  return value != nullptr ? value : "";
}

bool is_the_fault_file(int fd) {
  const char* name = std::getenv("KALMIRO_FAULT_FILE");
  struct stat named {};
  struct stat opened {};
  return name != nullptr && fstat(fd, &opened) == 0 && stat(name, &named) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void hold_until_released() {
  static int writes = 0;
  const char* marker = std::getenv("KALMIRO_HOLD_MARKER");
  if (++writes != 2 || marker == nullptr) {
    return;
  }
  const int made = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0) {
    close(made);
  }
  struct stat status {};
  for (int poll = 0; poll < kHoldPolls && stat(marker, &status) == 0; ++poll) {
    usleep(10'000);
  }
}

// The N of a mode "NAME:N" when KALMIRO_FAULT is that mode, else 0.
int injected_errno(const char* mode) {
  const size_t length = std::strlen(mode);
  const char* value = fault();
  return std::strncmp(value, mode, length) == 0 && value[length] == ':'
             ? std::atoi(value + length + 1)
             : 0;
}

// The fault file's writes, counted for the faults that pick one out by its number.
int fault_file_writes = 0;

bool is_the_nth_write() {
  const char* number = std::getenv("KALMIRO_FAULT_WRITE");
  return number != nullptr && fault_file_writes == std::atoi(number);
}

void wait_if_early() {
  constexpr int kSlowWrites = 10;
  if (fault_file_writes <= kSlowWrites) {
    usleep(100'000);
  }
}

// An odd size, so that the pieces fall across the lines and the blocks.
constexpr size_t kShortWriteBytes = 37;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  static const auto real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (is_the_fault_file(fd)) {
    ++fault_file_writes;
    if (std::strcmp(fault(), "write-nth-eio") == 0 && is_the_nth_write()) {
      errno = EIO;
      return -1;
    }
    if (std::strcmp(fault(), "write-slow") == 0) {
      wait_if_early();
    }
    if (std::strcmp(fault(), "write-eio") == 0) {
      errno = EIO;
      return -1;
    }
    if (const int error = injected_errno("write-errno"); error != 0) {
      errno = error;
      return -1;
    }
    if (std::strcmp(fault(), "write-zero") == 0) {
      return 0;
    }
    if (std::strcmp(fault(), "hold") == 0) {
      hold_until_released();
    }
    if (std::strcmp(fault(), "write-short") == 0 && size > kShortWriteBytes) {
      size = kShortWriteBytes;
    }
  }
  return real_write(fd, bytes, size);
}

namespace {

using Open = int (*)(const char*, int, ...);

// An open by either name, through the real call of that name unless the fault is an open's.
int open_or_fail(Open real_open, const char* path, int flags, va_list arguments) {
  int mode = 0;  // passed on only when the flags say that there is one
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    mode = va_arg(arguments, int);
  }
  const char* name = std::getenv("KALMIRO_FAULT_FILE");
  if (const int error = injected_errno("open-errno");
      error != 0 && name != nullptr && std::strcmp(path, name) == 0) {
    errno = error;
    return -1;
  }
  return real_open(path, flags, mode);
}

// fcntl's third argument is an int or a pointer: taken as a pointer and passed on as it came,
// as the C library itself does. fcntl64 is the name that a build with 64-bit offsets calls.
int fcntl_with_faults(const char* name, int fd, int command, void* argument) {
  if (const int error = injected_errno("lock-errno");
      error != 0 && command == F_OFD_SETLK && is_the_fault_file(fd)) {
    errno = error;
    return -1;
  }
  return next<int (*)(int, int, ...)>(name)(fd, command, argument);
}

}  // namespace

// The program is built with 64-bit file offsets (CMakeLists.txt), under which glibc's headers
// turn its open into open64; this library is built without them and takes both names.
extern "C" int open(const char* path, int flags, ...) {
  static const auto real_open = next<Open>("open");
  va_list arguments;
  va_start(arguments, flags);
  const int result = open_or_fail(real_open, path, flags, arguments);
  va_end(arguments);
  return result;
}

extern "C" int open64(const char* path, int flags, ...) {
  static const auto real_open64 = next<Open>("open64");
  va_list arguments;
  va_start(arguments, flags);
  const int result = open_or_fail(real_open64, path, flags, arguments);
  va_end(arguments);
  return result;
}

extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fcntl_with_faults("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fcntl_with_faults("fcntl64", fd, command, argument);
}

extern "C" int close(int fd) {
  static const auto real_close = next<int (*)(int)>("close");
  const bool fails = std::strcmp(fault(), "close-eio") == 0 && is_the_fault_file(fd);
  const int result = real_close(fd);
  if (fails) {
    errno = EIO;
    return -1;
  }
  return result;
}
