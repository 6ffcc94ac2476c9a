// SPDX-License-Identifier: MIT
// kalmiro.exe under the ANSI code pages 1252, 932 and 65001: a command line that the code page
// cannot hold opens no file, and the error box names a double-byte or UTF-8 module whole. The
// program is started under wine through unicode_launcher.exe, which hands it a Unicode command line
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

// The code page of a locale that the suite builds for itself with localedef: wine takes the
// ANSI code page from the Unix locale (LC_ALL, else LC_CTYPE, else LANG), and only from a
// locale that the C library can load. These cases run alone: a wine process records its
// locale as the prefix's system locale, which the other runs must not see.
template <typename Locale>
class BuiltLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = new TemporaryDirectory;
    const std::string command = std::string("localedef -i ") + Locale::kSource + " -f UTF-8 '" +
                                locales_->file(name()) + "' >&2";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }

  static RunSettings code_page() {
    RunSettings settings;
    settings.environment = {"LC_ALL=" + name(), "LOCPATH=" + locales_->path};
    return settings;
  }

 private:
  static std::string name() { return std::string(Locale::kSource) + ".UTF-8"; }
  static inline TemporaryDirectory* locales_ = nullptr;
};

// Code page 932, Japanese: a double-byte code page.
struct Japanese {
  static constexpr const char* kSource = "ja_JP";
};
using CodePage932 = BuiltLocale<Japanese>;

// Code page 65001, UTF-8: Hindi has no ANSI code page of its own, and wine gives it UTF-8.
struct Hindi {
  static constexpr const char* kSource = "hi_IN";
};
using CodePage65001 = BuiltLocale<Hindi>;

TEST_F(CodePage932, NamesTheCodePageHoldsAreWritten) {
  expect_name_is_written("\u65E5\u672C.txt", "\x93\xFA\x96{.txt", code_page());
}

TEST_F(CodePage932, ALineWithCharactersTheCodePageLacksOpensNoFile) {
  // 932 has no look-alike for it: the ANSI line holds a '?', an invalid name.
  TemporaryDirectory directory;
  const ProgramRun run =
      run_with_line(KALMIRO_WINDOWS_EXE, "1 \u0101.txt", directory.path, code_page());
  EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 1113", "kalmiro.exe"));
  EXPECT_EQ(directory_entries(directory.path), std::vector<std::string>{});
}

// A copy of kalmiro.exe under the name fails on a missing folder, and the error box names the
// module as shown: whole characters of the code page, 63 bytes at most.
void expect_box_names_module(const std::string& name, const std::string& box_shows,
                             const RunSettings& settings) {
  SCOPED_TRACE(name);
  TemporaryDirectory program_directory;
  const std::string program = program_directory.file(name);
  std::filesystem::copy_file(KALMIRO_WINDOWS_EXE, program);
  TemporaryDirectory directory;
  const ProgramRun run = run_with_line(program, "/test16 missing\\x.log", directory.path, settings);
  EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "Invalid filename", box_shows));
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
    expect_box_names_module(c.name, c.box_shows, code_page());
  }
}

TEST_F(CodePage65001, NamesTheCodePageHoldsAreWritten) {
  // UTF-8 holds every character: Devanagari, and one that UTF-16 writes as two units.
  expect_name_is_written("\u0905\u0906.txt", "\u0905\u0906.txt", code_page());
  expect_name_is_written("\U0001F600.txt", "\U0001F600.txt", code_page());
}

TEST_F(CodePage65001, TheErrorBoxNamesAUtf8ModuleWhole) {
  // U+0905 takes three bytes in UTF-8: after 62 "a" it would end at byte 65, past the 63 that
  // the box shows, and after 60 at byte 63 exactly. U+1F600 takes four.
  const std::string a = "\u0905";
  const std::string sixty(60, 'a');
  const struct {
    std::string name;       // the file name, in UTF-8
    std::string box_shows;  // the module as the box shows it, in UTF-8 too
  } cases[] = {
      {a + "\u0906.exe", a + "\u0906.exe"},
      {sixty + "aa" + a + ".exe", sixty + "aa"},
      {sixty + a + ".exe", sixty + a},
      {sixty + "a" + a + ".exe", sixty + "a"},
      {sixty + "\U0001F600.exe", sixty},
      {sixty.substr(1) + "\U0001F600.exe", sixty.substr(1) + "\U0001F600"},
  };
  for (const auto& c : cases) {
    expect_box_names_module(c.name, c.box_shows, code_page());
  }
}

}  // namespace
