// SPDX-License-Identifier: MIT
// Files and descriptors on POSIX: output files opened locked and emptied, the names that stand
// for the process's own descriptors and the writes through them, and the writes and closes.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "platform.hpp"
#include "platform_posix.hpp"
#include "platform_posix_calls.hpp"

// CMakeLists.txt builds every Linux target with 64-bit file offsets: on a 32-bit system too, a
// file of 2 GiB or more is opened, its size read and emptied as any other, where 32-bit
// offsets fail with EOVERFLOW.
static_assert(sizeof(off_t) == 8, "built without _FILE_OFFSET_BITS=64");
// A write that would block gives EAGAIN, which Linux spells EWOULDBLOCK too.
static_assert(EAGAIN == EWOULDBLOCK);

namespace {

constexpr mode_t kNewFileMode = 0666;  // before the umask, as for any file a tool creates

// Opens, locks or truncates, retrying calls that a signal interrupted.
template <typename Call>
int retried(Call call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Takes an exclusive lock on the whole file without waiting, then empties it if it is not empty.
// The lock is an open file description lock: it belongs to this open file rather than to the
// process, so no other close in the process drops it, and it conflicts with the fcntl and lockf
// locks of other programs, on local file systems and over NFS alike. Where the file system keeps no
// locks at all the file is written unlocked rather than not at all.
uint32_t lock_and_empty(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file, however long it grows
  if (retried([&] { return posix_calls.fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
    const int error = errno;
    if (error == EACCES || error == EAGAIN) {
      return kErrorSharingViolation;
    }
    if (error != ENOLCK && error != EINVAL && error != EOPNOTSUPP) {
      return posix_error_code(error);
    }
  }
  // Looked at under the lock, so that no other writer can fill the file after the look. An
  // empty file (a new one, most often) is not truncated: on ext4 a truncate makes the close
  // flush the file to disk.
  struct stat status {};
  if (posix_calls.fstat(fd, &status) != 0) {
    return posix_error_code(errno);
  }
  if (status.st_size != 0 && retried([&] { return posix_calls.ftruncate(fd, 0); }) != 0) {
    return posix_error_code(errno);
  }
  return 0;
}

// Waits until a non-blocking descriptor that a write found full takes more, as a blocking one
// would have waited inside the write; its flags stay as the program that handed it over set
// them. False, with errno saying why, for a descriptor that is blocking (an EAGAIN of its own) or
// a regular file, which poll always finds ready, and whose EAGAIN is a mandatory lock.
bool waited_for_room(int fd) {
  const int error = errno;
  const int status_flags = posix_calls.fcntl(fd, F_GETFL);
  struct stat status {};
  if (status_flags < 0 || posix_calls.fstat(fd, &status) != 0) {
    return false;
  }
  if ((status_flags & O_NONBLOCK) == 0 || S_ISREG(status.st_mode)) {
    errno = error;
    return false;
  }
  pollfd room{fd, POLLOUT, 0};
  // A reader that went away or a device that failed shows in the next write's errno.
  return retried([&] { return posix_calls.poll(&room, 1, -1); }) >= 0;
}

// The names that stand for one of the process's own descriptors, as bash takes them in its
// redirections: the three standard ones, and a descriptor's number in these directories, or in
// those of the process's own number (own_descriptor_directories).
struct StandardName {
  const char* name;
  int descriptor;
};
constexpr StandardName kStandardNames[] = {
    {"/dev/stdin", STDIN_FILENO}, {"/dev/stdout", STDOUT_FILENO}, {"/dev/stderr", STDERR_FILENO}};
constexpr const char* kDescriptorDirectories[] = {"/dev/fd/", "/proc/self/fd/",
                                                  "/proc/thread-self/fd/"};
constexpr int kDecimalBase = 10;
// As many symbolic links as the kernel follows in one path before it gives ELOOP.
constexpr int kMostLinksFollowed = 40;

// The descriptor's number as /proc spells it: decimal digits, no sign and no leading zero, and
// within int; -1 for any other text, which /proc would not find either.
int descriptor_number(const char* text) {
  if (*text == '\0' || (text[0] == '0' && text[1] != '\0')) {
    return -1;
  }
  int number = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') {
      return -1;
    }
    const int digit = *text - '0';
    if (number > (INT_MAX - digit) / kDecimalBase) {
      return -1;
    }
    number = number * kDecimalBase + digit;
  }
  return number;
}

// /proc/PID/fd/ and /proc/PID/task/TID/fd/ with the process's own PID and TID: what /proc/self
// and /proc/thread-self lead to.
struct OwnDirectories {
  char process[48];
  char thread[80];
};

// Copies the text to where the pointer stands and moves it to the NUL that ends it, never
// past the end of its buffer (the buffers fit any PID and TID, so nothing is cut).
void append_text(char*& at, char* end, const char* text) {
  while (*text != '\0' && end - at > 1) {
    *at++ = *text++;
  }
  *at = '\0';
}

void append_number(char*& at, char* end, long number) {
  const std::to_chars_result digits = std::to_chars(at, end - 1, number);
  if (digits.ec == std::errc{}) {
    at = digits.ptr;
  }
  *at = '\0';
}

OwnDirectories own_descriptor_directories() {
  OwnDirectories own{};
  char* at = own.process;
  append_text(at, std::end(own.process), "/proc/");
  append_number(at, std::end(own.process), posix_calls.getpid());
  append_text(at, std::end(own.process), "/fd/");
  at = own.thread;
  append_text(at, std::end(own.thread), "/proc/");
  append_number(at, std::end(own.thread), posix_calls.getpid());
  append_text(at, std::end(own.thread), "/task/");
  append_number(at, std::end(own.thread), posix_calls.gettid());
  append_text(at, std::end(own.thread), "/fd/");
  return own;
}

// The descriptor's number that follows the directory's name at the start of the path; -1 when
// the path starts otherwise.
int number_in_directory(const char* path, const char* directory) {
  const size_t length = std::strlen(directory);
  return std::strncmp(path, directory, length) == 0 ? descriptor_number(path + length) : -1;
}

// The descriptor that a path in lexical form (make_lexical_form) spells, or -1.
int descriptor_spelled(const char* path) {
  for (const StandardName& standard : kStandardNames) {
    if (std::strcmp(path, standard.name) == 0) {
      return standard.descriptor;
    }
  }
  const OwnDirectories own = own_descriptor_directories();
  for (const char* directory : kDescriptorDirectories) {
    if (const int descriptor = number_in_directory(path, directory); descriptor >= 0) {
      return descriptor;
    }
  }
  for (const char* directory : {own.process, own.thread}) {
    if (const int descriptor = number_in_directory(path, directory); descriptor >= 0) {
      return descriptor;
    }
  }
  return -1;
}

// Rewrites the path in place with one slash between names and no "." names, which change
// nothing of what it reaches. A path that ends in a slash or a "." keeps one slash at its end:
// it names a directory, which no descriptor that takes writes is.
void make_lexical_form(char* path) {
  const char* in = path;
  char* out = path;
  if (*in == '/') {
    *out++ = '/';
  }
  bool named = false;     // a name has been copied
  bool followed = false;  // and a slash or a "." came after it
  while (*in != '\0') {
    if (*in == '/') {
      ++in;
      followed = true;
      continue;
    }
    const char* end = std::strchr(in, '/');
    const size_t length = end != nullptr ? static_cast<size_t>(end - in) : std::strlen(in);
    if (length == 1 && *in == '.') {
      in += length;
      followed = true;
      continue;
    }
    if (named) {
      *out++ = '/';
    }
    std::memmove(out, in, length);
    out += length;
    in += length;
    named = true;
    followed = false;
  }
  if (named && followed) {
    *out++ = '/';
  }
  *out = '\0';
}

// The path room of the walk through a name, in static storage as the error report's buffers
// are: no heap request, and little stack for a program that runs from a small one.
struct NameWalk {
  char reached[PATH_MAX];  // the directories walked so far, with no symbolic link among them
  char left[PATH_MAX];     // the rest of the name, still to walk
  char spare[PATH_MAX];    // a link's target, or the lexical form of the whole
};
NameWalk name_walk;

// Drops the last name of a path of directories: "/" stays, a relative "a" becomes "".
void drop_last_name(char* path) {
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    *path = '\0';
  } else {
    slash[slash == path ? 1 : 0] = '\0';
  }
}

// Writes through a descriptor that the program was given, as a shell redirection does: a copy
// of it shares its offset and its flags (O_APPEND), and nothing is locked or emptied. What it
// refuses, it refuses with the errno that opening its name would give.
uint32_t use_descriptor(int descriptor, PlatformFile& file) {
  // None that exec hands over has FD_CLOEXEC: one with it is the program's own, such as the
  // place holder that start-up opened on a standard descriptor that was closed.
  const int descriptor_flags = posix_calls.fcntl(descriptor, F_GETFD);
  if (descriptor_flags < 0 || (descriptor_flags & FD_CLOEXEC) != 0) {
    return posix_error_code(ENOENT);  // /proc has no entry for a closed descriptor
  }
  struct stat status {};
  if (posix_calls.fstat(descriptor, &status) != 0) {
    return posix_error_code(errno);
  }
  if (S_ISSOCK(status.st_mode)) {
    return posix_error_code(ENXIO);  // /proc opens no socket
  }
  const int status_flags = posix_calls.fcntl(descriptor, F_GETFL);
  if (status_flags < 0) {
    return posix_error_code(errno);
  }
  // Open for reading only, as every descriptor on a directory is: opening the name of one would
  // give EISDIR, which has the same code.
  if ((status_flags & O_ACCMODE) == O_RDONLY) {
    return posix_error_code(EACCES);
  }
  // O_DIRECT takes only writes aligned to the device's blocks, which the chunks are not. Taking
  // the flag off would change an open file description that others share, and a kill in the
  // middle would leave it off: the descriptor is refused before a byte is written.
  if ((status_flags & O_DIRECT) != 0) {
    return kInvalidParameter;
  }
  // Above the standard descriptors, which start-up keeps taken.
  const int copy = posix_calls.fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (copy < 0) {
    // EINVAL: the limit of descriptors lies at or below the lowest number asked for, the same
    // lack of descriptors that EMFILE names.
    return posix_error_code(errno == EINVAL ? EMFILE : errno);
  }
  file.handle = copy;
  file.is_character_device = S_ISCHR(status.st_mode);
  return 0;
}

}  // namespace

// The name decides, not the file it opens: log.txt under `>>log.txt` is a file's name though
// it reaches the same file as /dev/stdout, and is replaced. So the walk reads the name as the
// kernel does, a name at a time, following symbolic links and "..", and stops as soon as what
// it has reached, with the rest of the name after it, spells a descriptor's name. Before any
// look at the file system: /dev/stdout is the descriptor even where /dev or /proc lacks it.
int posix_descriptor_named(const char* name) {
  NameWalk& walk = name_walk;
  if (std::strlen(name) >= sizeof walk.left) {
    return -1;  // too long for the kernel too
  }
  std::strcpy(walk.left, name);
  std::strcpy(walk.reached, name[0] == '/' ? "/" : "");  // "": the current directory
  int links = 0;
  for (;;) {
    const size_t reached_length = std::strlen(walk.reached);
    if (reached_length + 1 + std::strlen(walk.left) >= sizeof walk.spare) {
      return -1;
    }
    char* at = walk.spare;
    append_text(at, std::end(walk.spare), walk.reached);
    append_text(at, std::end(walk.spare), reached_length != 0 ? "/" : "");
    append_text(at, std::end(walk.spare), walk.left);
    make_lexical_form(walk.spare);
    if (const int descriptor = descriptor_spelled(walk.spare); descriptor >= 0) {
      return descriptor;
    }
    const char* next = walk.left + std::strspn(walk.left, "/");
    if (*next == '\0') {
      return -1;  // walked to its end: a file's name
    }
    const char* rest = std::strchr(next, '/');
    const size_t length = rest != nullptr ? static_cast<size_t>(rest - next) : std::strlen(next);
    rest = next + length;
    if (length == 2 && next[0] == '.' && next[1] == '.') {
      // Above the current directory: from its path, which has no link in it either.
      if (walk.reached[0] == '\0' &&
          posix_calls.getcwd(walk.reached, sizeof walk.reached) == nullptr) {
        return -1;
      }
      drop_last_name(walk.reached);
    } else if (length != 1 || next[0] != '.') {
      if (reached_length + 1 + length >= sizeof walk.reached) {
        return -1;
      }
      char* end = walk.reached + reached_length;
      if (reached_length != 0 && end[-1] != '/') {
        *end++ = '/';
      }
      std::memcpy(end, next, length);
      end[length] = '\0';
      struct stat status {};
      if (posix_calls.lstat(walk.reached, &status) != 0) {
        return -1;  // the open will say why
      }
      if (S_ISLNK(status.st_mode)) {
        if (++links > kMostLinksFollowed) {
          return -1;
        }
        const ssize_t target = posix_calls.readlink(walk.reached, walk.spare, sizeof walk.spare);
        const size_t rest_length = std::strlen(rest);
        if (target <= 0 || static_cast<size_t>(target) + rest_length >= sizeof walk.left) {
          return -1;
        }
        const auto target_length = static_cast<size_t>(target);
        drop_last_name(walk.reached);
        if (walk.spare[0] == '/') {
          std::strcpy(walk.reached, "/");
        }
        std::memmove(walk.left + target_length, rest, rest_length + 1);
        std::memcpy(walk.left, walk.spare, target_length);
        continue;
      }
    }
    std::memmove(walk.left, rest, std::strlen(rest) + 1);
  }
}

uint32_t platform_create_file(const char* name, PlatformFile& file) {
  if (const int descriptor = posix_descriptor_named(name); descriptor >= 0) {
    return use_descriptor(descriptor, file);
  }
  // Not O_TRUNC: a file that another run is writing must not be emptied before the lock says
  // whether it may be.
  const int fd = retried([&] {
    return posix_calls.open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, kNewFileMode);
  });
  if (fd < 0) {
    return posix_error_code(errno);
  }
  struct stat status {};
  uint32_t error = 0;
  if (posix_calls.fstat(fd, &status) != 0) {
    error = posix_error_code(errno);
  } else if (S_ISREG(status.st_mode)) {
    // Devices, FIFOs and sockets are written as they are, neither locked nor truncated.
    error = lock_and_empty(fd);
  }
  if (error != 0) {
    posix_calls.close(fd);
    return error;
  }
  file.handle = fd;
  file.is_character_device = S_ISCHR(status.st_mode);
  return 0;
}

uint32_t platform_write_file(const PlatformFile& file, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = posix_calls.write(static_cast<int>(file.handle), bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN && waited_for_room(static_cast<int>(file.handle))) {
        continue;
      }
      return posix_error_code(errno);
    }
    if (written == 0) {
      return kErrorWriteFault;  // no progress and no error: never loop forever
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

uint32_t platform_close_file(const PlatformFile& file) {
  // On Linux the descriptor is gone even when close reports EINTR: that is no failure.
  if (posix_calls.close(static_cast<int>(file.handle)) != 0 && errno != EINTR) {
    return posix_error_code(errno);
  }
  return 0;
}
