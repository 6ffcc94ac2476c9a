// The system services on POSIX (Linux): argv, CLOCK_MONOTONIC, open/write/close, the
// environment's locale and standard error, with errno translated to Win32 error codes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform.hpp"

// The start of the executable's image, provided by the linker under this reserved name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char __executable_start;

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// The Win32 codes that the error report knows by name; anything else shows its errno.
uint32_t windows_error_code(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return 3;  // path not found
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;  // access denied
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case ENOSPC:
    case EDQUOT:
      return 112;  // disk full
    case EFBIG:
      return 223;  // file too large
    case ENAMETOOLONG:
      return 206;  // name too long
    default:
      return static_cast<uint32_t>(error);
  }
}

bool needs_quotes(const char* argument) {
  if (*argument == '\0') {
    return true;
  }
  for (const char* c = argument; *c != '\0'; ++c) {
    const auto code = static_cast<unsigned char>(*c);
    if (code >= 1 && code <= 32) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string platform_raw_command_line(int argc, char** argv) {
  std::string command_line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) {
      command_line.push_back(' ');
    }
    const bool quoted = needs_quotes(argv[i]);
    if (quoted) {
      command_line.push_back('"');
    }
    command_line.append(argv[i]);
    if (quoted) {
      command_line.push_back('"');
    }
  }
  return command_line;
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
  return kNanosecondsPerSecond;
}

int64_t platform_counter_reading() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

uint32_t platform_create_file(const char* name, PlatformFile& file) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return windows_error_code(errno);
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return windows_error_code(errno);
  }
  file.handle = fd;
  file.is_character_device = S_ISCHR(status.st_mode);
  return 0;
}

uint32_t platform_write_file(const PlatformFile& file, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(static_cast<int>(file.handle), bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return windows_error_code(errno);
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

uint32_t platform_close_file(const PlatformFile& file) {
  if (close(static_cast<int>(file.handle)) != 0) {
    return windows_error_code(errno);
  }
  return 0;
}

// The size of a transparent huge page on x86-64 (and of the alignment that lets one back the
// table); elsewhere the advice just goes unheeded.
constexpr size_t kHugePageBytes = size_t{2} << 20;

void* platform_take_large_memory(size_t bytes) {
  const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (rounded < bytes) {
    return nullptr;
  }
  void* memory = std::aligned_alloc(kHugePageBytes, rounded);
  if (memory != nullptr) {
    // Without transparent huge pages (switched off, or not built in) this fails; the memory
    // then stays plain pages, which is all the program needs.
    madvise(memory, rounded, MADV_HUGEPAGE);
  }
  return memory;
}

void platform_give_back_large_memory(void* memory) {
  std::free(memory);
}

void platform_module_name(char* buffer, size_t size) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  const char* name = "kalmiro";
  if (length > 0) {
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    name = slash != nullptr ? slash + 1 : path;
  }
  const size_t name_length = std::strlen(name);
  const size_t taken = name_length < size - 1 ? name_length : size - 1;
  std::memcpy(buffer, name, taken);
  buffer[taken] = '\0';
}

uintptr_t platform_code_offset(const void* address) {
  return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(&__executable_start);
}

void platform_show_error(const char* title, const char* text) {
  const char* parts[] = {title, "\n", text, "\n"};
  for (const char* part : parts) {
    size_t left = std::strlen(part);
    while (left > 0) {
      const ssize_t written = write(STDERR_FILENO, part, left);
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
  std::exit(code);
}
