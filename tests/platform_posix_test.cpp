// The POSIX raw command line: argv joined so that the program's splitting gives it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.hpp"
#include "platform.hpp"

namespace {

std::string joined(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& element : argv) {
    pointers.push_back(element.data());
  }
  return platform_raw_command_line(static_cast<int>(pointers.size()), pointers.data());
}

TEST(PosixCommandLine, JoinsArgvQuotingWhatWouldSplit) {
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  };
  const Case cases[] = {
      {{"kalmiro"}, "kalmiro"},
      {{"/usr/local/bin/kalmiro", "/test16"}, "/usr/local/bin/kalmiro /test16"},
      {{"kalmiro", "5", ""}, "kalmiro 5 \"\""},
      {{"kalmiro", "/test20", "my primes.txt"}, "kalmiro /test20 \"my primes.txt\""},
      {{"kalmiro", "a\tb", "c\x01"}, "kalmiro \"a\tb\" \"c\x01\""},
      {{"/opt/my tools/kalmiro", "1"}, "\"/opt/my tools/kalmiro\" 1"},
      {{"kalmiro", "\xE9", "back\\slash"}, "kalmiro \xE9 back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined(c.argv), c.expected);
  }
}

TEST(PosixCommandLine, SplittingGivesTheArgumentsBack) {
  const std::vector<std::vector<std::string>> argvs = {
      {"kalmiro", "1", "out file.txt"},
      {"/a b/kalmiro", " 5", "x\ty"},
      {"kalmiro", "\xE9t\xE9", std::string(400, 'z')},
  };
  for (const auto& argv : argvs) {
    const std::vector<std::string> arguments(argv.begin() + 1, argv.end());
    EXPECT_EQ(split_command_line(joined(argv)), arguments);
  }
  // An empty element is no argument once split, as on the system the program was made for.
  EXPECT_EQ(split_command_line(joined({"kalmiro", "5", ""})), std::vector<std::string>{"5"});
}

}  // namespace

namespace {

TEST(PosixFiles, AnEmptyNameIsAnInvalidFilename) {
  PlatformFile file;
  EXPECT_EQ(platform_create_file("", file), 3u);
}

}  // namespace
