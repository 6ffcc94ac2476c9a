// SPDX-License-Identifier: MIT
// kalmiro.exe under the ANSI code pages 1252 and 932: a command line that the code page cannot
// hold opens no file, and the error box names a double-byte module whole. The program is
// started under wine through unicode_launcher.exe, which hands it a Unicode command line
// through CreateProcessW as Explorer and cmd do; this executable's program under test is that
// launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "failure_check.hpp"
#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

using Files = std::map<std::string, std::string>;  // path in the directory -> contents

constexpr int64_t kTest16Count = 6541;

// wine's drive Z: is the Unix root.
std::string windows_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    c = c == '/' ? '\\' : c;
  }
  return path;
}

// The launcher's one argument: the line in UTF-8, each byte outside printable ASCII and each
// '%' as %XX, since wine would read the bytes in the Unix locale's character set.
std::string launcher_argument(const std::string& line) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || c == '%') {
      escaped += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Runs the Windows program with the command line "PROGRAM" ARGUMENTS, in the directory.
ProgramRun run_with_line(const std::string& program, const std::string& arguments,
                         const std::string& directory, const RunSettings& settings) {
  std::string line = "\"";
  line += windows_path(program);
  line += "\" ";
  line += arguments;
  return run_program({launcher_argument(line)}, directory, settings);
}

// Every file under the directory with its contents, and every directory with "/".
Files files_under(const std::string& directory) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().lexically_relative(directory).string();
    files[entry.is_directory() ? name + "/" : name] =
        entry.is_directory() ? "" : read_file(entry.path().string());
  }
  return files;
}

// The directory holds the files it held, each as it was, and nothing else.
::testing::AssertionResult untouched(const std::string& directory, const Files& before) {
  const Files after = files_under(directory);
  std::string changes;
  for (const auto& [name, contents] : after) {
    const auto old = before.find(name);
    if (old == before.end()) {
      changes += " " + name + " is new;";
    } else if (old->second != contents) {
      changes += " " + name + " was written;";
    }
  }
  for (const auto& [name, contents] : before) {
    if (after.count(name) == 0) {
      changes += " " + name + " is gone;";
    }
  }
  if (changes.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "in " << directory << ":" << changes;
}

// Code page 1252, the ANSI code page of wine's default locale, with Unix file names in UTF-8.
RunSettings code_page_1252() {
  RunSettings settings;
  settings.environment = {"LC_ALL=C.UTF-8"};
  return settings;
}

TEST(CodePage1252, ALineWithCharactersTheCodePageLacksOpensNoFile) {
  // Each line, as the ANSI code page would give it, names a file of those below, or a name
  // that no file may have (a '?'); the run must touch none of them.
  struct Case {
    const char* arguments;
    const char* ansi_reading;  // what the program read before it compared the two lines
  };
  const Case cases[] = {
      {"1 \u0101.txt", "a.txt, the file that is there"},
      {"1 ..\uFF0Fvictim.txt", "../victim.txt, outside the directory"},
      {"1 \"x\uFF02 \uFF02y.txt\"", "three arguments, so kalmiro.log"},
      {"1 \u65E5\u672C.txt", "??.txt, an invalid name"},
      {"\u0101", "a, a word that writes the help file"},
      {"/test16 \u00E9\u0101.txt", "\u00E9a.txt, the file that is there"},
  };
  const Files before = {
      {"victim.txt", "the victim's own"}, {"sub/", ""},
      {"sub/a.txt", "a's own"},           {"sub/kalmiro.log", "the log's own"},
      {"sub/\u00E9a.txt", "its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + ", read as " + c.ansi_reading);
    TemporaryDirectory directory;
    for (const auto& [name, contents] : before) {
      if (name.back() == '/') {
        std::filesystem::create_directory(directory.file(name));
      } else {
        write_file(directory.file(name), contents);
      }
    }
    const ProgramRun run =
        run_with_line(KALMIRO_WINDOWS_EXE, c.arguments, directory.file("sub"), code_page_1252());
    EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 1113", "kalmiro.exe"));
    EXPECT_TRUE(untouched(directory.path, before));
  }
}

// A name that the code page holds is written under that name, and line 1 holds it in the
// code page's bytes. For 1252 and for 932 each.
void expect_name_is_written(const std::string& name, const std::string& ansi_name,
                            const RunSettings& settings) {
  TemporaryDirectory directory;
  const ProgramRun run =
      run_with_line(KALMIRO_WINDOWS_EXE, "/test16 \"" + name + "\"", directory.path, settings);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{name});
  Report report;
  ASSERT_TRUE(parse_report(read_file(directory.file(name)), report));
  EXPECT_EQ(report.count, kTest16Count);
  EXPECT_TRUE(lists_exactly_the_primes(report, 3, 65535));
  const std::string line_end = " /test16 \"" + ansi_name + "\"";
  EXPECT_EQ(report.command_line.substr(report.command_line.size() -
                                       std::min(report.command_line.size(), line_end.size())),
            line_end);
}

TEST(CodePage1252, NamesTheCodePageHoldsAreWritten) {
  expect_name_is_written("\u00E9.txt", "\xE9.txt", code_page_1252());
  expect_name_is_written("\u00FCber \u00A7 1.txt",
                         "\xFC"
                         "ber \xA7 1.txt",
                         code_page_1252());
}

// Code page 932 (Japanese), from a ja_JP.UTF-8 locale that the suite builds for itself: wine
// takes the ANSI code page from the Unix locale (LC_ALL, else LC_CTYPE, else LANG), and only
// from a locale that the C library can load. These cases run alone: a wine process records its
// locale as the prefix's system locale, which the other runs must not see.
class CodePage932 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = new TemporaryDirectory;
    const std::string command =
        "localedef -i ja_JP -f UTF-8 '" + locales_->file("ja_JP.UTF-8") + "' >&2";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }

  static RunSettings japanese() {
    RunSettings settings;
    settings.environment = {"LC_ALL=ja_JP.UTF-8", "LOCPATH=" + locales_->path};
    return settings;
  }

 private:
  static TemporaryDirectory* locales_;
};
TemporaryDirectory* CodePage932::locales_ = nullptr;

TEST_F(CodePage932, NamesTheCodePageHoldsAreWritten) {
  expect_name_is_written("\u65E5\u672C.txt", "\x93\xFA\x96{.txt", japanese());
}

TEST_F(CodePage932, ALineWithCharactersTheCodePageLacksOpensNoFile) {
  // 932 has no look-alike for it: the ANSI line holds a '?', an invalid name.
  TemporaryDirectory directory;
  const ProgramRun run =
      run_with_line(KALMIRO_WINDOWS_EXE, "1 \u0101.txt", directory.path, japanese());
  EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 1113", "kalmiro.exe"));
  EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{});
}

TEST_F(CodePage932, TheErrorBoxNamesADoubleByteModuleWhole) {
  // The second byte of U+30BD, 0x5C, is also a backslash. The last case is longer than the 63
  // bytes that the box shows, and byte 63 is the first of a character: the cut falls before it.
  struct Case {
    std::string name;       // the file name, in UTF-8
    std::string box_shows;  // the module as the box shows it, in code page 932
  };
  const std::string so = "\u30BD";
  std::string long_name;
  std::string long_shown;
  for (int i = 0; i < 40; ++i) {
    long_name += so;
    long_shown += i < 31 ? "\x83\\" : "";
  }
  const Case cases[] = {
      {"\u30BD\u30D5\u30C8.exe", "\x83\\\x83t\x83g.exe"},
      {long_name + ".exe", long_shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory program_directory;
    const std::string program = program_directory.file(c.name);
    std::filesystem::copy_file(KALMIRO_WINDOWS_EXE, program);
    TemporaryDirectory directory;
    const ProgramRun run =
        run_with_line(program, "/test16 missing\\x.log", directory.path, japanese());
    EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "Invalid filename", c.box_shows));
  }
}

}  // namespace
