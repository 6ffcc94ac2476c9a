// The system services on POSIX (Linux): argv, CLOCK_MONOTONIC, open/write/close, the
// environment's locale and standard error, with errno translated to Win32 error codes.
#include <fcntl.h>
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

char platform_decimal_separator() {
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
