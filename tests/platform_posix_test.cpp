// SPDX-License-Identifier: MIT
// The POSIX layer: errno translated to Win32 codes, the names of descriptors, the advisory lock
// on output files, and the locale that the environment names for the decimal separator.
#include "platform_posix.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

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
    int descriptor;  // -1: a file's name
  };
  const Case cases[] = {
      {"/dev/stdin", 0},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/0", 0},
      {"/dev/fd/3", 3},
      {"/dev/fd/1023", 1023},
      {"/proc/self/fd/1", 1},
      {"/proc/self/fd/2147483647", 2147483647},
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
      // Other spellings and other names are files, as for bash.
      {"/dev/stdout/", -1},
      {"/dev/fd/1/", -1},
      {"dev/stdout", -1},
      {"/dev/STDOUT", -1},
      {"/dev/stdout2", -1},
      {"/dev/fd", -1},
      {"/proc/self/fd", -1},
      {"/proc/1/fd/1", -1},
      {"stdout", -1},
      {"3", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix_descriptor_named(c.name), c.descriptor) << c.name;
  }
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

}  // namespace
