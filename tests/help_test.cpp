// SPDX-License-Identifier: MIT
// The help file, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "program_runner.hpp"

namespace {

// The 43 lines of the help file, each with its CR LF; line 37 begins with "C++20".
const char kExpectedHelp[] =
    "Kalmiro.exe - A program for generating prime number sets in the range from\r\n"
    "3 to 2^31 - 1. It is command line driven and sends the output to a text\r\n"
    "file. The output contains all of the prime numbers within two limits. These\r\n"
    "limits are defined by the block number selected. The block numbers can range\r\n"
    "from 0 to 2047. Each block is comprised of 2^20 numbers. The \"0\" block starts\r\n"
    "at 3 and goes to 1048575 (2^20-1), and the \"1\" block starts at 1048577 and\r\n"
    "stops at 2097151 (2*2^20 - 1). Status information is also included at the\r\n"
    "top of the output file. This information includes the command line input,\r\n"
    "the number of primes in the range, and the time it took to process the\r\n"
    "primes. This process time does not include the time to write the file out.\r\n"
    "\r\n"
    "Kalmiro accepts the following command line forms:\r\n"
    "\r\n"
    "     kalmiro /test16 [outputfilename]\r\n"
    "\r\n"
    "          Sends all of the primes from 3 to 65535 to the output file.\r\n"
    "\r\n"
    "     kalmiro /test20 [outputfilename]\r\n"
    "\r\n"
    "          Sends all of the primes from 3 to 1048575 to the output file.\r\n"
    "\r\n"
    "     kalmiro nnn [outputfilename]\r\n"
    "\r\n"
    "          Sends all of the  prime numbers for block nnn to the output file.\r\n"
    "          Any nnn from 0 to 2047 is valid.\r\n"
    "\r\n"
    "     kalmiro\r\n"
    "     kalmiro /?\r\n"
    "     kalmiro ?\r\n"
    "\r\n"
    "          Creates this text file in the same directory.\r\n"
    "\r\n"
    "The outputfilename is optional for all forms, and \"kalmiro.log\" will be used\r\n"
    "if the outputfilename is omitted\r\n"
    "\r\n"
    "This program is based on the Sieve of Eratosthenes, and is written in\r\n"
    "C++20 (32 bit). It requires a Win95 or WinNT environment and at least 8meg\r\n"
    "of RAM minimum with an additional 3 meg of RAM for each instance running.\r\n"
    "\r\n"
    "\r\n"
    "v1.00 / 28-Oct-1997\r\n"
    "Built from portable sources for Linux and 32-bit Windows.\r\n"
    "\r\n";

// Runs the program with no arguments, the bare form, in a fresh directory, so the help file read
// back can only come from this run. expect_run_writes in main_test.cpp checks just the name of a
// help file, not its text; the bytes are compared here.
TEST(HelpFile, HoldsTheFixedTextByteForByte) {
  TemporaryDirectory directory;
  // An assertion that ends the test, since after a failed run a comparison of the file would only
  // add noise.
  ASSERT_EQ(run_program({}, directory.path).exit_code, 0);
  const std::string help = read_file(directory.file("kalmiro.txt"));
  // The comparison covers the length too: one byte after the last CR LF, or a bare LF in place of
  // a CR LF, fails it. The expected text must hold no NUL, because it is read as a C string and
  // would end there.
  EXPECT_EQ(help, kExpectedHelp);
}

TEST(HelpFile, ReplacesALongerFileOfTheSameName) {
  TemporaryDirectory directory;
  // Far longer than the help text, which is under 4,000 bytes: were the file overwritten without
  // being truncated, more than 96,000 of the x's would remain after the text and fail the
  // comparison below.
  write_file(directory.file("kalmiro.txt"), std::string(100000, 'x'));
  ASSERT_EQ(run_program({"/?"}, directory.path).exit_code, 0);
  EXPECT_EQ(read_file(directory.file("kalmiro.txt")), kExpectedHelp);
}

}  // namespace
