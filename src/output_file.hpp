// SPDX-License-Identifier: MIT
// Text output through a 128-byte buffer, shared by the help file and the reports. Every
// operation is tested at once; a failure ends the run with EInOutError.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform.hpp"

// A file goes out in chunks of this size, the program's unit of output: after a failed write it
// holds whole chunks, which is what a user sees of a run that stopped part way.
constexpr size_t kOutputChunkSize = 128;
// A short line's text in two pieces of this size, each copied whole: see write_line_pieces.
constexpr size_t kLinePieceBytes = 8;
// Room past the chunk for the padding of the pieces: a line may run past the chunk's end by this
// much before the full chunk goes out.
constexpr size_t kOutputSlack = 16;

struct OutputFile {
  PlatformFile file;
  size_t used = 0;  // below kOutputChunkSize between calls
  // The fill at which a short line is passed on: a full chunk, or on a character device any
  // line at all, so that the fast path makes one test for both.
  size_t pass_on_at = kOutputChunkSize;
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

// The fast path, for short lines that come in great numbers: the line's bytes (its line end
// included) are the first head_size bytes of head, then the first tail_size bytes of tail. Both
// pieces are kLinePieceBytes long and copied whole, so that each copy is one move; head_size is
// below kLinePieceBytes and tail_size at most kLinePieceBytes. The bytes and the chunks that go
// out are those of write_line with the same text: a full chunk goes out at once, and on a
// character device the line goes out at its end.
void pass_on_line(OutputFile& output);
inline void write_line_pieces(OutputFile& output, const char* head, size_t head_size,
                              const char* tail, size_t tail_size) {
  static_assert(kOutputChunkSize - 1 + (kLinePieceBytes - 1) + kLinePieceBytes <=
                    kOutputChunkSize + kOutputSlack,
                "the pieces of a line that starts in the chunk's last byte must fit the slack");
  // The fill is read once and written once: the copies, being of bytes, could otherwise change
  // it for all the compiler knows, which would make it read it back after them.
  const size_t used = output.used;
  std::memcpy(output.buffer + used, head, kLinePieceBytes);
  std::memcpy(output.buffer + used + head_size, tail, kLinePieceBytes);
  const size_t filled = used + head_size + tail_size;
  output.used = filled;
  if (filled >= output.pass_on_at) {
    pass_on_line(output);
  }
}
