// SPDX-License-Identifier: MIT
// The process on POSIX (Linux): the standard descriptors and signals at start-up, no raw command
// line (argv is taken), the environment's locale, CLOCK_MONOTONIC, large memory on huge pages,
// the executable's module name and code offsets, standard error and the exit.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform.hpp"
#include "platform_posix.hpp"
#include "platform_posix_calls.hpp"

// The start of the executable's image, provided by the linker under this reserved name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char __executable_start;

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;

// What readlink shows for an executable that was deleted or replaced while it runs.
constexpr const char* kDeletedSuffix = " (deleted)";

}  // namespace

uint32_t platform_start_up() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (posix_calls.fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // open takes the lowest free descriptor, which is this one: the lower ones are open.
      // Without /dev/null (a bare chroot) the root directory holds the place: it is always
      // there, and O_PATH needs no permission on it and takes no write. O_CLOEXEC marks the
      // place holder as the program's own (use_descriptor).
      if (posix_calls.open("/dev/null", O_RDWR | O_CLOEXEC) < 0 &&
          posix_calls.open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) < 0) {
        return posix_error_code(errno);
      }
    }
  }
  posix_calls.signal(SIGPIPE, SIG_IGN);
  posix_calls.signal(SIGXFSZ, SIG_IGN);
  return 0;
}

const char* platform_raw_command_line() {
  return nullptr;
}

namespace {

// The locale that the environment names for LC_NUMERIC: LC_ALL, else LC_NUMERIC, else LANG,
// the first of them that is set and not empty; nullptr when none is.
const char* numeric_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return nullptr;
}

// The C locale under its names, whose separator is '.': nothing needs loading to know that.
// C.UTF-8 is the C locale with UTF-8 characters; its numeric part is the C locale's.
bool names_the_c_locale(const char* name) {
  for (const char* c_name : {"C", "POSIX", "C.UTF-8", "C.utf8"}) {
    if (std::strcmp(name, c_name) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

char platform_decimal_separator() {
  const char* name = numeric_locale_name();
  if (name == nullptr || names_the_c_locale(name)) {
    // The common case of a service or script environment: no locale archive is opened.
    return '.';
  }
  char separator = '.';
  if (std::setlocale(LC_NUMERIC, "") != nullptr) {
    const char* point = std::localeconv()->decimal_point;
    if (point != nullptr && point[0] != '\0' && point[1] == '\0') {
      separator = point[0];
    }
  }
  std::setlocale(LC_NUMERIC, "C");
  return separator;
}

int64_t platform_counter_frequency() {
  return static_cast<int64_t>(kNanosecondsPerSecond);
}

int64_t platform_counter_reading() {
  timespec now{};
  posix_calls.clock_gettime(CLOCK_MONOTONIC, &now);
  // Unsigned, so that no width of time_t can overflow the product: the run timer takes the
  // difference of two readings modulo 2^64 anyway.
  const uint64_t nanoseconds = static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
                               static_cast<uint64_t>(now.tv_nsec);
  return static_cast<int64_t>(nanoseconds);
}

void* platform_take_memory(size_t bytes) {
  return posix_calls.malloc(bytes);
}

void platform_give_back_memory(void* memory) {
  posix_calls.free(memory);
}

// The size of a transparent huge page on x86-64 (and of the alignment that lets one back the
// table); elsewhere the advice just goes unheeded.
constexpr size_t kHugePageBytes = size_t{2} << 20;

void* platform_take_large_memory(size_t bytes) {
  const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (rounded < bytes) {
    return nullptr;
  }
  void* memory = posix_calls.aligned_alloc(kHugePageBytes, rounded);
  if (memory != nullptr) {
    // Without transparent huge pages (switched off, or not built in) this fails; the memory
    // then stays plain pages, which is all the program needs.
    posix_calls.madvise(memory, rounded, MADV_HUGEPAGE);
  }
  return memory;
}

void platform_give_back_large_memory(void* memory) {
  posix_calls.free(memory);
}

namespace {

// Copies the file name at the end of the path into the buffer, cut to fit; false for a path
// that is missing or ends without a name.
bool copy_base_name(const char* path, char* buffer, size_t size) {
  if (path == nullptr) {
    return false;
  }
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (*name == '\0') {
    return false;
  }
  const size_t length = std::min(std::strlen(name), size - 1);
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
  return true;
}

// True when the path names the running executable itself.
bool names_this_executable(const char* path) {
  struct stat named {};
  struct stat running {};
  return posix_calls.stat(path, &named) == 0 && posix_calls.stat("/proc/self/exe", &running) == 0 &&
         named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

}  // namespace

void platform_module_path(char* buffer, size_t size) {
  // Fails without /proc and for a path the kernel cannot show in a page (over 4095 bytes);
  // a result that fills the buffer may be cut.
  const ssize_t length = posix_calls.readlink("/proc/self/exe", buffer, size);
  if (length > 0 && static_cast<size_t>(length) < size) {
    buffer[length] = '\0';
    const size_t suffix_length = std::strlen(kDeletedSuffix);
    const auto path_length = static_cast<size_t>(length);
    // A file may really be called "kal (deleted)": the suffix goes only when the path does
    // not lead to the running file.
    if (path_length > suffix_length &&
        std::strcmp(buffer + path_length - suffix_length, kDeletedSuffix) == 0 &&
        !names_this_executable(buffer)) {
      buffer[path_length - suffix_length] = '\0';
    }
    return;
  }
  // The name the program was started by, which the kernel keeps from execve, then argv[0].
  // Started through fexecve, the name is /dev/fd/N, which names no file.
  // getauxval hands every entry over as a number, this pointer too.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto* started_as = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started_as != nullptr && std::strncmp(started_as, "/dev/fd/", 8) == 0) {
    started_as = nullptr;
  }
  if (!copy_base_name(started_as, buffer, size) &&
      !copy_base_name(program_invocation_name, buffer, size)) {
    std::strcpy(buffer, "kalmiro");
  }
}

const char* platform_path_separators() {
  return "/";
}

const char* platform_next_character(const char* text) {
  // The kernel reads a path byte by byte: a "/" byte ends a directory whatever the locale.
  return text + 1;
}

uintptr_t platform_code_offset(const void* address) {
  return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(&__executable_start);
}

void platform_show_error(const char* title, const char* text) {
  const char* parts[] = {title, "\n", text, "\n"};
  for (const char* part : parts) {
    size_t left = std::strlen(part);
    while (left > 0) {
      const ssize_t written = posix_calls.write(STDERR_FILENO, part, left);
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        return;  // nowhere left to report to
      }
      part += written;
      left -= static_cast<size_t>(written);
    }
  }
}

void platform_exit(int code) {
  posix_calls.exit(code);
  std::abort();
}
