// SPDX-License-Identifier: MIT
// Text output through a 128-byte buffer, shared by the help file and the reports. Every
// operation is tested at once; a failure ends the run with EInOutError.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform.hpp"

// A file goes out in chunks of this size, the program's unit of output: after a failed write it
// holds whole chunks, which is what a user sees of a run that stopped part way.
constexpr size_t kOutputChunkSize = 128;
// Room past the buffer's end for a line that the fast path builds in place: it may run past the
// chunk's end by this much before the full chunk goes out.
constexpr size_t kOutputSlack = 16;
// What the fast path may put at the fill, which is at most kOutputChunkSize - 1.
constexpr size_t kOutputReserveBytes = kOutputSlack + 1;

struct OutputFile {
  PlatformFile file;
  size_t used = 0;  // below kOutputChunkSize between calls
  char buffer[kOutputChunkSize + kOutputSlack];
};

// Creates the file anew under the name; an existing file is emptied.
void create_output_file(OutputFile& output, const char* name);
// Buffers the text and CR LF. A full buffer goes out at once; on a character device every line
// goes out at its line end.
void write_line(OutputFile& output, std::string_view text);
// The same for a line made of two texts, the first one followed by the second.
void write_line(OutputFile& output, std::string_view head, std::string_view tail);
// Writes out what is still buffered and closes the file.
void close_output_file(OutputFile& output);

// The fast path, for lines built in place in the buffer of a file that is no character device
// (whose lines must each go out at their end, through write_line). output_reserve gives where
// the next bytes go, with room for kOutputReserveBytes; output_commit takes the size bytes put
// there. A full chunk then goes out and what lay past it moves to the front, so the bytes and
// the chunks are the same as write_line's.
inline char* output_reserve(OutputFile& output) {
  return output.buffer + output.used;
}
void send_full_chunk(OutputFile& output);
inline void output_commit(OutputFile& output, size_t size) {
  output.used += size;
  if (output.used >= kOutputChunkSize) {
    send_full_chunk(output);
  }
}
