// SPDX-License-Identifier: MIT
// The report's list: one line for each prime left in a sieve's entries, found from their masks.
#pragma once

#include <cstdint>

#include "output_file.hpp"
#include "survivors.hpp"

// Writes a line for each entry that the survivor masks (scan_survivors) mark, in their order:
// its decimal digits and CR LF. The bytes and the chunks that go out are the same as with
// write_line for each such entry's text, on a character device a line at a time.
void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count,
                        const uint32_t* masks);
