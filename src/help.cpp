// SPDX-License-Identifier: MIT
// The help text and its writer. The text is fixed: nothing of the command line goes into it.
#include "help.hpp"

#include <string_view>

#include "output_file.hpp"

namespace {

// Each entry is one output line without its line end, since write_line adds the CR LF; an empty
// entry therefore becomes a blank line, the last one included.
constexpr std::string_view kHelpLines[] = {
    "Kalmiro.exe - A program for generating prime number sets in the range from",
    "3 to 2^31 - 1. It is command line driven and sends the output to a text",
    "file. The output contains all of the prime numbers within two limits. These",
    "limits are defined by the block number selected. The block numbers can range",
    "from 0 to 2047. Each block is comprised of 2^20 numbers. The \"0\" block starts",
    "at 3 and goes to 1048575 (2^20-1), and the \"1\" block starts at 1048577 and",
    "stops at 2097151 (2*2^20 - 1). Status information is also included at the",
    "top of the output file. This information includes the command line input,",
    "the number of primes in the range, and the time it took to process the",
    "primes. This process time does not include the time to write the file out.",
    "",
    "Kalmiro accepts the following command line forms:",
    "",
    "     kalmiro /test16 [outputfilename]",
    "",
    "          Sends all of the primes from 3 to 65535 to the output file.",
    "",
    "     kalmiro /test20 [outputfilename]",
    "",
    "          Sends all of the primes from 3 to 1048575 to the output file.",
    "",
    "     kalmiro nnn [outputfilename]",
    "",
    "          Sends all of the  prime numbers for block nnn to the output file.",
    "          Any nnn from 0 to 2047 is valid.",
    "",
    "     kalmiro",
    "     kalmiro /?",
    "     kalmiro ?",
    "",
    "          Creates this text file in the same directory.",
    "",
    "The outputfilename is optional for all forms, and \"kalmiro.log\" will be used",
    "if the outputfilename is omitted",
    "",
    "This program is based on the Sieve of Eratosthenes, and is written in",
    "C++20 (32 bit). It requires a Win95 or WinNT environment and at least 8meg",
    "of RAM minimum with an additional 3 meg of RAM for each instance running.",
    "",
    "",
    "v1.00 / 28-Oct-1997",
    "Built from portable sources for Linux and 32-bit Windows.",
    "",
};

}  // namespace

// Returns nothing because a failed create, write or close ends the run through fail_io. dispatch
// also comes here for a block number out of range, with the base table still taken.
void WriteHelpFile() {
  OutputFile output;
  // Has to come before the first write_line: it sets the handle and whether each line is flushed
  // at its end.
  create_output_file(output, kHelpFileName);
  for (const std::string_view line : kHelpLines) {
    // Chunks ignore line borders: the first line takes 74 + 2 = 76 bytes, the second 71 + 2 = 73,
    // so 128 of the 149 go out and 21 stay buffered.
    write_line(output, line);
  }
  // Sends the last partial chunk, which would otherwise be lost, as OutputFile has no destructor
  // to flush it.
  close_output_file(output);
}
