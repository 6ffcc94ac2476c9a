// SPDX-License-Identifier: MIT
// Argument splitting and number reading, case by case.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

TEST(SplitCommandLine, CutsPiecesAsTheRulesSay) {
  const std::string long_name(300, 'n');
  struct Case {
    std::string command_line;
    Arguments expected;
  };
  const Case cases[] = {
      {"", {}},
      {"kalmiro", {}},
      {"   kalmiro   ", {}},
      {"kalmiro /test16", {"/test16"}},
      {"kalmiro /test16 a.txt b.txt", {"/test16", "a.txt", "b.txt"}},
      {"kalmiro 5   ", {"5"}},
      // An empty quoted pair before a piece is skipped, so it is no argument.
      {"kalmiro 5 \"\"", {"5"}},
      {"kalmiro 5 \"\" 6", {"5", "6"}},
      {"kalmiro \"\"\"\" 7", {"7"}},
      {"kalmiro /test20 \"my primes.txt\"", {"/test20", "my primes.txt"}},
      {"kalmiro \" 5\"", {" 5"}},
      {"kalmiro \"5 \"", {"5 "}},
      // Touching quoted and unquoted stretches make one piece without the quotes.
      {"kalmiro ab\"c d\"ef", {"abc def"}},
      {"kalmiro a\"\"b", {"ab"}},
      {"kalmiro \"a\"\"b\"", {"ab"}},
      // An unterminated quote runs to the end of the text.
      {"kalmiro \"open  end", {"open  end"}},
      {"kalmiro 1 \"", {"1"}},
      // Every code from 1 to 32 separates outside quotes, and none of them inside.
      {"kalmiro\t1\x01"
       "2\x1f"
       "3\n4",
       {"1", "2", "3", "4"}},
      {"kalmiro \"a\tb\x01"
       "c\"",
       {"a\tb\x01"
        "c"}},
      // Backslashes and bytes from 128 to 255 are ordinary characters.
      {"\"C:\\Program Files\\kalmiro.exe\" 1 C:\\out\\", {"1", "C:\\out\\"}},
      {"kalmiro \xE9t\xE9 \xA0\xFF", {"\xE9t\xE9", "\xA0\xFF"}},
      // A long argument is taken whole, never cut into another name.
      {"kalmiro 1 " + long_name, {"1", long_name}},
      {"kalmiro 1 \"" + long_name + " x\"", {"1", long_name + " x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    EXPECT_EQ(split_command_line(c.command_line), c.expected);
  }
}

// The argv of a test case as the system hands it over.
struct Argv {
  std::vector<std::string> elements;
  std::vector<const char*> pointers;
  explicit Argv(std::vector<std::string> given) : elements(std::move(given)) {
    for (const std::string& element : elements) {
      pointers.push_back(element.c_str());
    }
  }
  int count() const { return static_cast<int>(pointers.size()); }
};

TEST(Argv, EveryElementAfterTheProgramIsOneArgumentAndEmptyOnesAreDropped) {
  struct Case {
    std::vector<std::string> argv;
    Arguments expected;
  };
  const Case cases[] = {
      {{"kalmiro"}, {}},
      {{}, {}},
      {{"kalmiro", "5", ""}, {"5"}},
      {{"kalmiro", "5", "", "out.txt"}, {"5", "out.txt"}},
      // Quotes, blanks and control characters are the user's, not the program's to read.
      {{"kalmiro", "/test16", "my\"file.txt"}, {"/test16", "my\"file.txt"}},
      {{"kalmiro", "5", "x\" y"}, {"5", "x\" y"}},
      {{"kalmiro", "a\tb", " 5", "\"\""}, {"a\tb", " 5", "\"\""}},
      // The program's own name is never an argument, whatever it holds.
      {{"/opt/a\"b/kalmiro", "1"}, {"1"}},
      {{"", "1", "r.txt"}, {"1", "r.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    const Argv argv(c.argv);
    EXPECT_EQ(arguments_from_argv(argv.count(), argv.pointers.data()), c.expected);
  }
}

TEST(Argv, TheJoinedLineQuotesWhatWouldSplitAndReadsBackAsTheSameWords) {
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  };
  const Case cases[] = {
      {{"kalmiro"}, "kalmiro"},
      {{"/usr/local/bin/kalmiro", "/test16"}, "/usr/local/bin/kalmiro /test16"},
      {{"kalmiro", "5", ""}, "kalmiro 5 \"\""},
      {{"", "5"}, "\"\" 5"},
      {{"kalmiro", "/test20", "my primes.txt"}, "kalmiro /test20 \"my primes.txt\""},
      {{"kalmiro", "a\tb", "c\x01"}, "kalmiro \"a\tb\" \"c\x01\""},
      // Line breaks stay as they are, so the report's line 1 then spans lines.
      {{"kalmiro", "1", "a\nb.txt"}, "kalmiro 1 \"a\nb.txt\""},
      {{"kalmiro", "1", "a\rb\r\n.txt"}, "kalmiro 1 \"a\rb\r\n.txt\""},
      {{"/opt/my tools/kalmiro", "1"}, "\"/opt/my tools/kalmiro\" 1"},
      {{"kalmiro", "\xE9", "back\\slash"}, "kalmiro \xE9 back\\slash"},
      // A double quote is copied as it is: the line shows what was typed.
      {{"kalmiro", "my\"file.txt"}, "kalmiro my\"file.txt"},
  };
  for (const Case& c : cases) {
    const Argv argv(c.argv);
    const std::string line = join_argv(argv.count(), argv.pointers.data());
    EXPECT_EQ(line, c.expected);
    // Without double quotes in the elements, and with a program name, the line read by the
    // splitting rules gives the very arguments that argv gave.
    const bool plain = std::none_of(c.argv.begin(), c.argv.end(), [](const std::string& e) {
      return e.find('"') != std::string::npos;
    });
    if (plain && !c.argv[0].empty()) {
      EXPECT_EQ(split_command_line(line), arguments_from_argv(argv.count(), argv.pointers.data()))
          << line;
    }
  }
}

TEST(ReadNumber, DecimalHexadecimalAndEverythingElse) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      // Block zero in every spelling.
      {"0", 0},
      {"00", 0},
      {"-0", 0},
      {"+0", 0},
      {"$0", 0},
      {"$00000000000", 0},
      // The last block, and the first number past it.
      {"2047", 2047},
      {"$7FF", 2047},
      {"$7ff", 2047},
      {"+2047", 2047},
      {"0000000000000000002047", 2047},
      {"$000000007FF", 2047},
      {"2048", 2048},
      {"$800", 2048},
      // The ends of the 32-bit range and beyond.
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-00002147483648", INT32_MIN},
      {"2147483648", -1},
      {"-2147483649", -1},
      {"999999999999", -1},
      {"99999999999999999999999999", -1},
      // Hexadecimal is a 32-bit pattern of at most 8 significant digits.
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$FFFFFFFE", -2},
      {"$100000000", -1},
      {"$0100000000", -1},
      // Leading blanks only, and nothing after the digits.
      {" 5", 5},
      {"   -5", -5},
      {"5 ", -1},
      {"\t5", -1},
      {" ", -1},
      {"", -1},
      // Signs and "$" do not combine; a sign or "$" alone is no number.
      {"+$10", -1},
      {"-$10", -1},
      {"$-5", -1},
      {"$+5", -1},
      {"$", -1},
      {"-", -1},
      {"+", -1},
      {"--5", -1},
      {"+-5", -1},
      {"- 5", -1},
      {"$ 5", -1},
      // Texts that are not numbers at all.
      {"/TEST16", -1},
      {"/test16x", -1},
      {"-?", -1},
      {"-h", -1},
      {"help", -1},
      {"12abc", -1},
      {"1.5", -1},
      {"1e3", -1},
      {"0x10", -1},
      {"$g", -1},
      {"$7FG", -1},
      {"\xB2", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_number(c.text), c.expected);
  }
}

}  // namespace
