// SPDX-License-Identifier: MIT
// The table through which the POSIX layer makes its system calls, its heap requests and its
// exit: one entry a call, set to the C library's function. The failure tests replace entries
// in a child before the program's code runs; the program itself never changes it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

using SignalHandler = void (*)(int);

// Each entry is named as the C library's function and typed as its declaration (without the
// noexcept of glibc's C++ headers, so that a replacement need not repeat it): a type that does
// not match fails to compile. The compiler picks the symbol under the feature macros of the
// build (_FILE_OFFSET_BITS=64, _TIME_BITS=64). Adding a call is one line here; a call the C
// library lacks is a lambda around syscall().
struct PosixCalls {
  int (*open)(const char* path, int flags, ...) = ::open;
  int (*fcntl)(int fd, int command, ...) = ::fcntl;
  int (*fstat)(int fd, struct stat* status) = ::fstat;
  int (*lstat)(const char* path, struct stat* status) = ::lstat;
  int (*stat)(const char* path, struct stat* status) = ::stat;
  ssize_t (*readlink)(const char* path, char* buffer, size_t size) = ::readlink;
  char* (*getcwd)(char* buffer, size_t size) = ::getcwd;
  int (*ftruncate)(int fd, off_t length) = ::ftruncate;
  ssize_t (*write)(int fd, const void* bytes, size_t size) = ::write;
  int (*poll)(pollfd* descriptors, nfds_t count, int timeout) = ::poll;
  int (*close)(int fd) = ::close;
  pid_t (*getpid)() = ::getpid;
  pid_t (*gettid)() = ::gettid;
  SignalHandler (*signal)(int number, SignalHandler handler) = ::signal;
  int (*clock_gettime)(clockid_t clock, timespec* now) = ::clock_gettime;
  int (*madvise)(void* memory, size_t size, int advice) = ::madvise;
  void* (*malloc)(size_t size) = std::malloc;
  void* (*aligned_alloc)(size_t alignment, size_t size) = std::aligned_alloc;
  void (*free)(void* memory) = std::free;
  void (*exit)(int code) = std::exit;  // never returns: the caller aborts if it does
};

// The one instance, set before any code runs (constinit: no start-up order to rely on).
inline constinit PosixCalls posix_calls{};
