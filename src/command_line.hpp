// SPDX-License-Identifier: MIT
// Cutting the command line into arguments, and reading the first argument as a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The words the first argument is compared with, exact and case-sensitive, and the report's
// name when no second argument gives one.
inline constexpr std::string_view kHelpWords[] = {"?", "/?"};
inline constexpr std::string_view kTest16Word = "/test16";
inline constexpr std::string_view kTest20Word = "/test20";
inline constexpr const char* kDefaultReportName = "kalmiro.log";

// The arguments of the raw command line, without the program's own name in front. Pieces are
// separated by characters of code 1 to 32 outside double quotes; quotes are dropped and glue
// their stretch to the text around it; the list ends at the first empty piece.
std::vector<std::string> split_command_line(std::string_view command_line);

// The arguments where the system hands them over one by one (argv): argv[1] onward, each
// taken whole, with empty ones dropped as the splitting drops an empty quoted pair.
std::vector<std::string> arguments_from_argv(int argc, const char* const* argv);

// The command line where the system hands over argv alone: the elements joined by single
// blanks, each one that is empty or holds a character of code 1 to 32 wrapped in double
// quotes, so that the line reads as the same words.
std::string join_argv(int argc, const char* const* argv);

// A signed 32-bit number: blanks, then an optional sign and decimal digits, or "$" and at most
// 8 significant hexadecimal digits taken as a two's-complement pattern. Anything else is -1.
int32_t read_number(std::string_view text);
