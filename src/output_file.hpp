// SPDX-License-Identifier: MIT
// Text output through a 128-byte buffer, shared by the help file and the reports. Every
// operation is tested at once; a failure ends the run with EInOutError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform.hpp"

constexpr size_t kOutputBufferSize = 128;
// Room past the buffer's end for the last line a fast writer puts in before the full block goes
// out; what lies beyond the block then moves to the front. Never written to the file as such.
constexpr size_t kOutputSlack = 16;

struct OutputFile {
  PlatformFile file;
  size_t used = 0;  // below kOutputBufferSize between calls
  char buffer[kOutputBufferSize + kOutputSlack];
};

// Creates the file anew under the name; an existing file is emptied.
void create_output_file(OutputFile& output, const char* name);
// Buffers the text and CR LF. A full buffer goes out at once; on a character device every line
// goes out at its line end.
void write_line(OutputFile& output, std::string_view text);
// The same for a line made of two texts, the first one followed by the second.
void write_line(OutputFile& output, std::string_view head, std::string_view tail);
// Writes a line for each of the entries that is greater than 0, in their order: its decimal
// digits and CR LF. The bytes and the blocks that go out are the same as with write_line for
// each such entry's text.
void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count);
// Writes out what is still buffered and closes the file.
void close_output_file(OutputFile& output);
