// Text output through a 128-byte buffer, shared by the help file and the reports. Every
// operation is tested at once; a failure ends the run with EInOutError.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform.hpp"

constexpr size_t kOutputBufferSize = 128;

struct OutputFile {
  PlatformFile file;
  size_t used = 0;
  char buffer[kOutputBufferSize];
};

// Creates the file anew under the name; an existing file is emptied.
void create_output_file(OutputFile& output, const char* name);
// Buffers the text and CR LF. A full buffer goes out at once; on a character device every line
// goes out at its line end.
void write_line(OutputFile& output, std::string_view text);
// Writes out what is still buffered and closes the file.
void close_output_file(OutputFile& output);
