// SPDX-License-Identifier: MIT
// Files and descriptors on POSIX: output files opened locked and emptied, the names that stand
// for the process's own descriptors and the writes through them, and the writes and closes.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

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

// The names that stand for the process's own descriptors whatever the file system holds, as
// bash takes them: the three standard ones, and a descriptor's number in these directories.
struct StandardName {
  const char* name;
  int descriptor;
};
constexpr StandardName kStandardNames[] = {
    {"/dev/stdin", STDIN_FILENO}, {"/dev/stdout", STDOUT_FILENO}, {"/dev/stderr", STDERR_FILENO}};
constexpr const char* kDescriptorDirectories[] = {"/dev/fd/", "/proc/self/fd/",
                                                  "/proc/thread-self/fd/"};
constexpr int kDecimalBase = 10;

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

// The name without extra slashes and "." names, in static storage: little stack is used.
char plain_name[PATH_MAX];

constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;

// Writes through a descriptor that the program was given, as a shell redirection does: a copy
// of it shares its offset and its flags (O_APPEND), and nothing is locked or emptied. What it
// refuses, it refuses with the errno that opening its name would give.
uint32_t use_descriptor(int descriptor, PlatformFile& file) {
  // None that exec hands over has FD_CLOEXEC: one with it is the program's own, such as the
  // place holder that start-up opened on a standard descriptor that was closed.
  const int descriptor_flags = posix_calls.fcntl(descriptor, F_GETFD);
  if (descriptor_flags < 0) {
    // /proc has no entry for a closed descriptor; any other refusal is the call's own.
    return posix_error_code(errno == EBADF ? ENOENT : errno);
  }
  if ((descriptor_flags & FD_CLOEXEC) != 0) {
    return posix_error_code(ENOENT);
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

// Opens the name as an output file unless its resolution crosses a link of /proc to what a
// process holds (a descriptor, its current or root directory): ELOOP then, and nothing is made.
// The raw call takes no O_LARGEFILE from the C library, which 32-bit systems need.
int open_crossing_no_magic_link(const char* name) {
  open_how how{};
  how.flags = kWriteFlags | O_LARGEFILE;
  how.mode = kNewFileMode;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  return retried([&] { return posix_calls.openat2(AT_FDCWD, name, &how, sizeof how); });
}

// An output file opened by its name: a regular file is locked and emptied, devices, FIFOs and
// sockets are written as they are.
uint32_t take_file(int fd, PlatformFile& file) {
  struct stat status {};
  uint32_t error = 0;
  if (posix_calls.fstat(fd, &status) != 0) {
    error = posix_error_code(errno);
  } else if (S_ISREG(status.st_mode)) {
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

// Closes a descriptor of a look's own, keeping errno as the look left it.
void close_quietly(int fd) {
  const int error = errno;
  posix_calls.close(fd);
  errno = error;
}

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The entries of /proc/self/fd, read in static storage as the name's plain form is.
alignas(dirent64) char listed_entries[1024];
constexpr int kGoOn = -1;        // what a visit returns to see the next descriptor
constexpr int kCannotTell = -2;  // with errno saying why

// Shows visit each descriptor that /proc/self/fd lists (without it, each below the limit of open
// files) until a visit returns other than kGoOn, and returns that; kCannotTell if listing fails.
template <typename Visit>
int visit_own_descriptors(Visit visit) {
  int result = kGoOn;
  const int list =
      retried([] { return posix_calls.open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (list < 0) {
    for (int fd = 0; fd < sysconf(_SC_OPEN_MAX) && result == kGoOn; ++fd) {
      result = posix_calls.fcntl(fd, F_GETFD) < 0 ? kGoOn : visit(fd);
    }
    return result;
  }
  while (result == kGoOn) {
    const ssize_t got = posix_calls.getdents64(list, listed_entries, sizeof listed_entries);
    if (got <= 0) {
      result = got == 0 ? kGoOn : kCannotTell;
      break;
    }
    for (ssize_t at = 0; at < got && result == kGoOn;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listed_entries + at);
      at += entry->d_reclen;
      const int fd = descriptor_number(entry->d_name);
      result = fd < 0 || fd == list ? kGoOn : visit(fd);
    }
  }
  close_quietly(list);
  return result;
}

// Whether the name, which reaches the descriptor's file, reaches it through the descriptor's own
// link: for a moment the descriptor holds the marker, and the name is looked up again. Through
// the link it reaches the marker; through another process's descriptor or /proc/self/cwd, the
// file still. Only this process's table changes, and a copy keeps the open file meanwhile. The
// descriptor, kGoOn, or kCannotTell: a call failed, or the name changed (errno `why` then).
int reached_through(const char* name, int descriptor, const struct stat& file, int marker,
                    const struct stat& mark, int why) {
  const int flags = posix_calls.fcntl(descriptor, F_GETFD);
  const int copy = flags < 0 ? -1 : posix_calls.fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return kCannotTell;
  }
  int probe = -1;
  if (posix_calls.dup3(marker, descriptor, O_CLOEXEC) >= 0) {
    probe = retried([&] { return posix_calls.open(name, O_PATH | O_CLOEXEC); });
    // Back as it was, close-on-exec flag and all: this cannot fail, the slot was just written.
    const int error = errno;
    posix_calls.dup3(copy, descriptor, (flags & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0);
    errno = error;
  }
  close_quietly(copy);
  struct stat reached {};
  const bool looked = probe >= 0 && posix_calls.fstat(probe, &reached) == 0;
  if (probe >= 0) {
    close_quietly(probe);
  }
  if (!looked) {
    return kCannotTell;
  }
  errno = why;
  return same_file(reached, mark) ? descriptor : same_file(reached, file) ? kGoOn : kCannotTell;
}

// The process's own descriptor at whose link the name ends, by reached_through for each one that
// holds the file that the name reaches; kGoOn for none, or kCannotTell.
int own_descriptor_reached(const char* name, const struct stat& reached, int why) {
  const int marker =
      retried([] { return posix_calls.open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (marker < 0) {
    return kCannotTell;
  }
  struct stat mark {};
  const int result =
      posix_calls.fstat(marker, &mark) != 0 ? kCannotTell : visit_own_descriptors([&](int fd) {
        struct stat held {};
        return posix_calls.fstat(fd, &held) != 0 || !same_file(held, reached)
                   ? kGoOn
                   : reached_through(name, fd, reached, marker, mark, why);
      });
  close_quietly(marker);
  return result;
}

// A name that crosses a link of /proc, or any name where the kernel cannot say (why: openat2's
// errno): written through the process's descriptor at whose link it ends, else opened as a file.
// A regular file that a descriptor holds is emptied only when it is the one the look found; after
// a refused look, or when the name changed in between, the run fails with that errno or `why`.
uint32_t create_through_links(const char* name, int why, PlatformFile& file) {
  struct stat reached {};  // all 0 when the look finds nothing
  const int path = retried([&] { return posix_calls.open(name, O_PATH | O_CLOEXEC); });
  const int refused = path < 0 && errno != ENOENT ? errno : 0;
  int descriptor = kGoOn;
  if (path >= 0) {
    const bool looked = posix_calls.fstat(path, &reached) == 0;
    close_quietly(path);
    // A directory, which no descriptor that takes writes is, fails in the open (EISDIR).
    descriptor = !looked                    ? kCannotTell
                 : S_ISDIR(reached.st_mode) ? kGoOn
                                            : own_descriptor_reached(name, reached, why);
  }
  if (descriptor != kGoOn) {
    return descriptor >= 0 ? use_descriptor(descriptor, file) : posix_error_code(errno);
  }
  const int fd = retried([&] { return posix_calls.open(name, kWriteFlags, kNewFileMode); });
  if (fd < 0) {
    return posix_error_code(errno);
  }
  struct stat opened {};
  int holder = posix_calls.fstat(fd, &opened) != 0 ? kCannotTell : kGoOn;
  if (holder == kGoOn && S_ISREG(opened.st_mode) && !same_file(opened, reached)) {
    holder = visit_own_descriptors([&](int own) {
      struct stat held {};
      return own != fd && posix_calls.fstat(own, &held) == 0 && same_file(held, opened) ? own
                                                                                        : kGoOn;
    });
  }
  if (holder != kGoOn) {
    const int error = holder == kCannotTell ? errno : refused != 0 ? refused : why;
    posix_calls.close(fd);
    return posix_error_code(error);
  }
  return take_file(fd, file);
}

}  // namespace

// The exact names: an absolute name that, without its extra slashes and "." names, is one of the
// table's. One that ends in a slash or a "." wants a directory, which no descriptor that takes
// writes is.
int posix_descriptor_spelled(const char* name) {
  const size_t name_length = std::strlen(name);
  if (name[0] != '/' || name[name_length - 1] == '/' || name_length >= sizeof plain_name) {
    return -1;
  }
  size_t used = 0;
  for (const char* at = name + std::strspn(name, "/"); *at != '\0'; at += std::strspn(at, "/")) {
    const size_t length = std::strcspn(at, "/");
    if (length == 1 && *at == '.') {
      if (at[1] == '\0') {
        return -1;
      }
    } else {
      plain_name[used++] = '/';
      std::memcpy(plain_name + used, at, length);
      used += length;
    }
    at += length;
  }
  plain_name[used] = '\0';
  for (const StandardName& standard : kStandardNames) {
    if (std::strcmp(plain_name, standard.name) == 0) {
      return standard.descriptor;
    }
  }
  for (const char* directory : kDescriptorDirectories) {
    const size_t length = std::strlen(directory);
    if (std::strncmp(plain_name, directory, length) == 0) {
      return descriptor_number(plain_name + length);
    }
  }
  return -1;
}

uint32_t platform_create_file(const char* name, PlatformFile& file) {
  // Before any look at the file system: /dev/stdout is the descriptor even where /dev or /proc
  // lacks it.
  if (const int descriptor = posix_descriptor_spelled(name); descriptor >= 0) {
    return use_descriptor(descriptor, file);
  }
  const int fd = open_crossing_no_magic_link(name);
  if (fd >= 0) {
    return take_file(fd, file);
  }
  // ELOOP: the name crosses a link of /proc such as /dev/stdout's, or has too many links, which
  // the next open says. ENOSYS or EPERM: the kernel (before 5.6) or a filter refuses openat2.
  if (errno == ELOOP || errno == ENOSYS || errno == EPERM) {
    return create_through_links(name, errno, file);
  }
  return posix_error_code(errno);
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
