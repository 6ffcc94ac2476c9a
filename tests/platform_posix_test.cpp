// SPDX-License-Identifier: MIT
// The POSIX layer: errno translated to Win32 codes, the names of descriptors, the advisory lock
// on output files, and the locale that the environment names for the decimal separator.
#include "platform_posix.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "failure.hpp"
#include "platform.hpp"
#include "program_runner.hpp"

namespace {

// Whether the error report shows the code with a message of its own.
bool has_named_message(uint32_t code) {
  return std::any_of(std::begin(kIoMessages), std::end(kIoMessages),
                     [code](const IoMessage& known) { return known.code == code; });
}

TEST(PosixErrors, NoUnknownErrnoBorrowsANamedMessage) {
  // Every errno Linux defines, and some it does not: only the ones that mean a missing path,
  // too many files or a refused access may come out as a code with a message of its own.
  for (int error = 0; error < 200; ++error) {
    const uint32_t code = posix_error_code(error);
    if (has_named_message(code)) {
      EXPECT_TRUE(error == ENOENT || error == ENOTDIR || error == EMFILE || error == ENFILE ||
                  error == EACCES || error == EPERM || error == EROFS || error == EISDIR ||
                  error == ETXTBSY)
          << "errno " << error << " gives " << code;
    }
    EXPECT_NE(code, 0u) << "errno " << error << " would read as success";
  }
  EXPECT_EQ(posix_error_code(ENOEXEC), 31u);
  EXPECT_EQ(posix_error_code(12345), 31u);
}

TEST(PosixFiles, NamesOfDescriptorsAreReadAsProcSpellsThem) {
  struct Case {
    const char* name;
    int descriptor;  // -1: the kernel's resolution decides
  };
  const Case cases[] = {
      {"/dev/stdin", 0},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/0", 0},
      {"/dev/fd/3", 3},
      {"/dev/fd/1023", 1023},
      {"/proc/self/fd/1", 1},
      {"/proc/thread-self/fd/1", 1},
      {"/proc/self/fd/2147483647", 2147483647},
      // Extra slashes and "." names change nothing of what a name reaches.
      {"/dev//stdout", 1},
      {"/dev/./stdout", 1},
      {"//dev/stdout", 1},
      {"/./dev/fd/./3", 3},
      {"/proc//self/./fd/1", 1},
      // No number, or one that /proc would not find: leading zeros, a sign, past int.
      {"/dev/fd/", -1},
      {"/dev/fd/03", -1},
      {"/dev/fd/00", -1},
      {"/dev/fd/+3", -1},
      {"/dev/fd/-1", -1},
      {"/dev/fd/3x", -1},
      {"/dev/fd/ 3", -1},
      {"/proc/self/fd/2147483648", -1},
      {"/proc/self/fd/4294967297", -1},
      // A directory wanted of a descriptor, other names, relative ones, ".." and a PID's
      // directory, which only the file system can resolve.
      {"/dev/stdout/", -1},
      {"/dev/stdout/.", -1},
      {"/dev/stdout//", -1},
      {"/dev/fd/1/", -1},
      {"/dev/fd/1/x", -1},
      {"dev/stdout", -1},
      {"./dev/stdout", -1},
      {"/dev/../dev/stdout", -1},
      {"/dev/STDOUT", -1},
      {"/dev/stdout2", -1},
      {"/dev/fd", -1},
      {"/proc/self/fd", -1},
      {"/proc/1/fd/1", -1},
      {"stdout", -1},
      {"3", -1},
      {"/", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix_descriptor_spelled(c.name), c.descriptor) << c.name;
  }
  // Longer than the kernel takes (PATH_MAX with its NUL): no name, even of slashes.
  EXPECT_EQ(posix_descriptor_spelled((std::string(4085, '/') + "dev/stdout").c_str()), 1);
  EXPECT_EQ(posix_descriptor_spelled((std::string(4086, '/') + "dev/stdout").c_str()), -1);
}

// Whether two descriptors share one open file description, by the offset it holds: one moved
// through the first shows through the second.
bool same_description(int one, int other) {
  const off_t at = lseek(other, 0, SEEK_CUR);
  lseek(one, at + 1, SEEK_SET);
  const bool shared = lseek(other, 0, SEEK_CUR) == at + 1;
  lseek(one, at, SEEK_SET);
  return shared;
}

// The kernel resolves every other spelling: one whose resolution ends at a descriptor's link of
// the test's own is written through that descriptor, any other is a file's name, opened and
// emptied, or fails as its open does.
TEST(PosixFiles, OtherSpellingsOfADescriptorsNameReachTheDescriptor) {
  TemporaryDirectory directory;
  const std::string held_file = directory.file("held.txt");
  // Without close-on-exec, as a descriptor that a program is given.
  const int held = open(held_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(held, 0);
  const std::string fd = std::to_string(held);
  const std::string self = std::to_string(getpid());
  struct Link {
    std::string name;
    std::string target;
  };
  const Link links[] = {
      {"out", "/dev/fd/" + fd},
      {"chain", "out"},                 // a link to a link
      {"dev", "/dev"},                  // a directory on the way
      {"self", "/proc/self"},           // and one into /proc
      {"fdl", "/proc/self/fd/" + fd},   // the target itself a descriptor's name
      {"sub/up", "../"},                // ".." after a link
      {"loop", "loop"},                 // no end: ELOOP
      {"file", "/dev/fd/" + fd + "/"},  // a directory wanted of a descriptor
  };
  ASSERT_EQ(mkdir(directory.file("sub").c_str(), 0700), 0);
  for (const Link& link : links) {
    ASSERT_EQ(symlink(link.target.c_str(), directory.file(link.name).c_str()), 0) << link.name;
  }
  enum class Reaches { kDescriptor, kFile, kError };
  struct Case {
    std::string name;
    Reaches reaches;
    uint32_t error = 0;
  };
  const std::string at = directory.path;
  const Case cases[] = {
      {"/proc/" + self + "/fd/" + fd, Reaches::kDescriptor},
      {"/proc/" + self + "/task/" + self + "/fd/" + fd, Reaches::kDescriptor},
      {"/proc/" + self + "/fd/0" + fd, Reaches::kError, 3},  // as /proc spells no number
      {"/dev/../dev/fd/" + fd, Reaches::kDescriptor},
      {"/proc/self/root/dev/fd/" + fd, Reaches::kDescriptor},
      {at + "/out", Reaches::kDescriptor},
      {at + "/chain", Reaches::kDescriptor},
      {at + "/dev/fd/" + fd, Reaches::kDescriptor},
      {at + "/self/fd/" + fd, Reaches::kDescriptor},
      {at + "/fdl", Reaches::kDescriptor},
      {at + "/sub/../out", Reaches::kDescriptor},
      {at + "/sub/up/out", Reaches::kDescriptor},
      {at + "/loop", Reaches::kError, 1921},
      {at + "/file", Reaches::kError, 5},            // EISDIR, as for any name with O_CREAT
      {at + "/missing/../out", Reaches::kError, 3},  // the kernel finds no "missing"
      {"/proc/self/root", Reaches::kError, 5},       // a directory: EISDIR
      // The file itself, by its name or through /proc/self/cwd or /proc/self/root: a file's name.
      {held_file, Reaches::kFile},
      {"/proc/self/root" + held_file, Reaches::kFile},
      {"/proc/self/fd/" + fd + "/../held.txt", Reaches::kError, 3},
  };
  const std::string before = std::filesystem::current_path();
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(held, 0), 0);
    ASSERT_EQ(write(held, "precious", 8), 8);
    PlatformFile file;
    const uint32_t error = platform_create_file(c.name.c_str(), file);
    const std::string kept = read_file(held_file);
    if (c.reaches == Reaches::kError) {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(kept, "precious");
      return;
    }
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(same_description(static_cast<int>(file.handle), held),
              c.reaches == Reaches::kDescriptor);
    EXPECT_EQ(kept, c.reaches == Reaches::kDescriptor ? "precious" : "");
    EXPECT_EQ(platform_close_file(file), 0u);
  };
  for (const Case& c : cases) {
    check(c);
  }
  // Relative names, read from the current directory, and from one above it.
  std::filesystem::current_path(directory.file("sub"));
  for (const Case& c : {Case{"../out", Reaches::kDescriptor}, Case{"../held.txt", Reaches::kFile},
                        Case{"../dev/fd/" + fd, Reaches::kDescriptor}}) {
    check(c);
  }
  std::filesystem::current_path(directory.path);
  for (const Case& c :
       {Case{"out", Reaches::kDescriptor}, Case{"./chain", Reaches::kDescriptor},
        Case{"sub/../dev/fd/" + fd, Reaches::kDescriptor}, Case{"held.txt", Reaches::kFile},
        Case{"/proc/self/cwd/held.txt", Reaches::kFile}, Case{"dev", Reaches::kError, 5}}) {
    check(c);
  }
  std::filesystem::current_path("/");
  for (const Case& c : {Case{"proc/self/fd/" + fd, Reaches::kDescriptor},
                        Case{"dev/fd/" + fd, Reaches::kDescriptor},
                        Case{"/proc/self/cwd/dev/fd/" + fd, Reaches::kDescriptor}}) {
    check(c);
  }
  std::filesystem::current_path("/proc");
  for (const Case& c : {Case{"self/fd/" + fd, Reaches::kDescriptor},
                        Case{"thread-self/fd/" + fd, Reaches::kDescriptor},
                        Case{self + "/fd/" + fd, Reaches::kDescriptor}}) {
    check(c);
  }
  std::filesystem::current_path(before);
  // Another process's descriptor is no descriptor of the test's, whatever it is.
  PlatformFile file;
  if (platform_create_file((at + "/other").c_str(), file) == 0) {
    EXPECT_FALSE(same_description(static_cast<int>(file.handle), held));
    EXPECT_EQ(platform_close_file(file), 0u);
  }
  close(held);
}

TEST(PosixFiles, AnEmptyNameIsAnInvalidFilename) {
  PlatformFile file;
  EXPECT_EQ(platform_create_file("", file), 3u);
}

TEST(PosixFiles, AFileBeingWrittenIsRefusedAndKeepsItsBytes) {
  TemporaryDirectory directory;
  const std::string name = directory.file("r.txt");
  write_file(name, "old contents");
  PlatformFile writer;
  ASSERT_EQ(platform_create_file(name.c_str(), writer), 0u);
  EXPECT_EQ(read_file(name), "") << "an existing file is emptied";
  ASSERT_EQ(platform_write_file(writer, "first", 5), 0u);

  // The lock belongs to the open file, so even this process's second open is refused.
  PlatformFile second;
  EXPECT_EQ(platform_create_file(name.c_str(), second), kErrorSharingViolation);
  EXPECT_EQ(read_file(name), "first");
  // Readers are not kept out.
  const int reader = open(name.c_str(), O_RDONLY);
  EXPECT_GE(reader, 0);
  close(reader);

  ASSERT_EQ(platform_close_file(writer), 0u);
  ASSERT_EQ(platform_create_file(name.c_str(), second), 0u) << "the lock ends with the close";
  EXPECT_EQ(read_file(name), "");
  EXPECT_EQ(platform_close_file(second), 0u);
}

// A truncate sets the file's modification time even when the size stays 0: an empty file whose
// time is kept was taken as it is, without one.
TEST(PosixFiles, AnEmptyFileIsNotTruncatedAndANonEmptyOneIs) {
  TemporaryDirectory directory;
  for (const std::string contents : {"", "old contents"}) {
    SCOPED_TRACE(contents.empty() ? "empty" : "not empty");
    const std::string name = directory.file("r.txt");
    write_file(name, contents);
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), past, 0), 0);
    PlatformFile file;
    ASSERT_EQ(platform_create_file(name.c_str(), file), 0u);
    struct stat status {};
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mtim.tv_sec == past[1].tv_sec, contents.empty());
    EXPECT_EQ(platform_close_file(file), 0u);
  }
}

TEST(PosixFiles, DevicesAreNeitherLockedNorEmptied) {
  PlatformFile first;
  PlatformFile second;
  ASSERT_EQ(platform_create_file("/dev/null", first), 0u);
  EXPECT_TRUE(first.is_character_device);
  EXPECT_EQ(platform_create_file("/dev/null", second), 0u);
  EXPECT_EQ(platform_close_file(first), 0u);
  EXPECT_EQ(platform_close_file(second), 0u);
}

TEST(PosixFiles, NewFilesGetMode0666LessTheUmask) {
  TemporaryDirectory directory;
  // 0 and 002 tell 0666 from 0644, 077 that the umask is applied at all.
  for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{077}}) {
    SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask);
    const std::string name = directory.file("new" + std::to_string(mask) + ".txt");
    const mode_t saved = umask(mask);
    PlatformFile file;
    const uint32_t error = platform_create_file(name.c_str(), file);
    umask(saved);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(platform_close_file(file), 0u);
    struct stat status {};
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
  }
}

// Only a character device is written line by line; a FIFO, like a file, gets whole blocks.
TEST(PosixFiles, OnlyACharacterDeviceIsWrittenLineByLine) {
  TemporaryDirectory directory;
  const std::string fifo = directory.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader that does not wait for a writer, so that the writer's open finds one.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  struct Case {
    std::string name;
    bool character_device;
  };
  const Case cases[] = {{directory.file("r.txt"), false}, {fifo, false}, {"/dev/null", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformFile file;
    ASSERT_EQ(platform_create_file(c.name.c_str(), file), 0u);
    EXPECT_EQ(file.is_character_device, c.character_device);
    EXPECT_EQ(platform_close_file(file), 0u);
  }
  close(reader);
}

// As shell redirection does, the open of a FIFO waits for a reader, and then goes through.
// Whether the thread sleeps in an open: its state and its system call, as /proc shows them.
bool blocked_in_open(pid_t thread) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  const std::string status = read_file(task + "/stat");
  const size_t after_name = status.rfind(')');
  const std::string call = read_file(task + "/syscall");
  return after_name != std::string::npos && status.compare(after_name, 3, ") S") == 0 &&
         (call.starts_with(std::to_string(SYS_openat2) + " ") ||
          call.starts_with(std::to_string(SYS_openat) + " ") ||
          call.starts_with(std::to_string(SYS_open) + " "));
}

TEST(PosixFiles, AFifoWithoutAReaderMakesTheOpenWait) {
  TemporaryDirectory directory;
  const std::string fifo = directory.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> opened{false};
  std::atomic<pid_t> thread_id{0};
  PlatformFile file;
  uint32_t error = 0;
  std::thread writer([&] {
    thread_id = gettid();
    error = platform_create_file(fifo.c_str(), file);
    opened = true;
  });
  // Until the thread is seen asleep in the open, or the open came back: then it did not wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool blocked = false;
  while (!opened && !blocked && std::chrono::steady_clock::now() < deadline) {
    blocked = thread_id != 0 && blocked_in_open(thread_id);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(blocked) << "the thread was never seen waiting in the open";
  EXPECT_FALSE(opened) << "the open did not wait for a reader";
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  ASSERT_EQ(error, 0u);
  EXPECT_EQ(platform_close_file(file), 0u);
  close(reader);
}

// The three variables of the locale lookup, set as a case says and put back afterwards.
class LocaleVariables {
 public:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LANG"};

  LocaleVariables() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      const char* value = std::getenv(kNames[i]);
      saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~LocaleVariables() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
  }
  LocaleVariables(const LocaleVariables&) = delete;
  LocaleVariables& operator=(const LocaleVariables&) = delete;

  // nullptr unsets the variable; "" sets it empty.
  static void set(const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::optional<std::string> saved_[std::size(kNames)];
};

TEST(PosixLocale, TheSeparatorFollowsLcAllThenLcNumericThenLangSkippingEmptyOnes) {
  const char* const comma = "de_DE.UTF-8";
  if (std::setlocale(LC_NUMERIC, comma) == nullptr) {
    GTEST_SKIP() << comma << " is not installed (tools/install-prerequisites --tests makes it)";
  }
  std::setlocale(LC_NUMERIC, "C");
  const char* const unset = nullptr;
  struct Case {
    const char* lc_all;
    const char* lc_numeric;
    const char* lang;
    char separator;
  };
  const Case cases[] = {
      {unset, unset, unset, '.'},
      {unset, unset, comma, ','},
      {unset, comma, unset, ','},
      {comma, unset, unset, ','},
      // Each variable over the ones after it, either way round.
      {comma, "C", "C", ','},
      {"C", comma, comma, '.'},
      {unset, comma, "C", ','},
      {unset, "C", comma, '.'},
      {comma, unset, "C", ','},
      {"C", unset, comma, '.'},
      // An empty variable counts as unset, wherever it stands.
      {"", comma, unset, ','},
      {"", "", comma, ','},
      {"", "C", comma, '.'},
      {unset, "", comma, ','},
      {comma, "", "", ','},
      {"", "", "", '.'},
      // The names of the C locale, over a comma locale after them.
      {"POSIX", comma, comma, '.'},
      {"C.UTF-8", comma, comma, '.'},
      {"C.utf8", comma, comma, '.'},
      {unset, "POSIX", comma, '.'},
      {unset, comma, "POSIX", ','},
      // A locale that is not installed is no usable locale, whatever comes after it.
      {unset, "xx_XX.UTF-8", comma, '.'},
  };
  LocaleVariables variables;
  for (const Case& c : cases) {
    const auto shown = [](const char* value) {
      return value == nullptr ? "unset" : *value == '\0' ? "empty" : value;
    };
    SCOPED_TRACE(::testing::Message() << "LC_ALL " << shown(c.lc_all) << ", LC_NUMERIC "
                                      << shown(c.lc_numeric) << ", LANG " << shown(c.lang));
    LocaleVariables::set("LC_ALL", c.lc_all);
    LocaleVariables::set("LC_NUMERIC", c.lc_numeric);
    LocaleVariables::set("LANG", c.lang);
    EXPECT_EQ(platform_decimal_separator(), c.separator);
    // The program's own formatting stays in the C locale.
    EXPECT_EQ(*std::localeconv()->decimal_point, '.');
  }
}

// A locale of the test's own whose decimal point, U+066B, is two bytes in UTF-8: the separator
// is then '.', not the first of them.
TEST(PosixLocale, ADecimalPointOfMoreThanOneByteGivesAPoint) {
  TemporaryDirectory locales;
  // Every category but the numeric one copied from the locale that the test stack installs.
  std::string source;
  for (const char* category : {"CTYPE", "COLLATE", "TIME", "MONETARY", "MESSAGES", "PAPER", "NAME",
                               "ADDRESS", "TELEPHONE", "MEASUREMENT", "IDENTIFICATION"}) {
    source += std::string("LC_") + category + "\ncopy \"de_DE\"\nEND LC_" + category + "\n";
  }
  source +=
      "LC_NUMERIC\ndecimal_point \"<U066B>\"\nthousands_sep \"\"\ngrouping -1\n"
      "END LC_NUMERIC\n";
  write_file(locales.file("two_byte_point"), source);
  const std::string command = "localedef -f UTF-8 -i '" + locales.file("two_byte_point") + "' '" +
                              locales.file("xx_XX.UTF-8") + "' >&2";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  LocaleVariables variables;
  const char* path = std::getenv("LOCPATH");
  const std::optional<std::string> saved_path =
      path != nullptr ? std::optional<std::string>(path) : std::nullopt;
  setenv("LOCPATH", locales.path.c_str(), 1);
  LocaleVariables::set("LC_ALL", "xx_XX.UTF-8");
  // The locale is found and its point is the two bytes, as the C library reads it.
  ASSERT_NE(std::setlocale(LC_NUMERIC, ""), nullptr);
  EXPECT_STREQ(std::localeconv()->decimal_point, "\xD9\xAB");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(platform_decimal_separator(), '.');
  LocaleVariables::set("LOCPATH", saved_path ? saved_path->c_str() : nullptr);
}

}  // namespace
