// SPDX-License-Identifier: MIT
// The buffered writer: whole 128-byte chunks go out as they fill, the rest at the close.
#include "output_file.hpp"

#include <cstring>

#include "failure.hpp"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void send(const OutputFile& output, const char* bytes, size_t size) {
  if (const uint32_t error = platform_write_file(output.file, bytes, size)) {
    fail_io(error);
  }
}

void flush(OutputFile& output) {
  if (output.used == 0) {
    return;
  }
  send(output, output.buffer, output.used);
  output.used = 0;
}

void append(OutputFile& output, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t room = kOutputChunkSize - output.used;
    const size_t taken = bytes.size() < room ? bytes.size() : room;
    std::memcpy(output.buffer + output.used, bytes.data(), taken);
    output.used += taken;
    bytes.remove_prefix(taken);
    if (output.used == kOutputChunkSize) {
      flush(output);
    }
  }
}

void end_line(OutputFile& output) {
  append(output, kLineEnd);
  if (output.file.is_character_device) {
    flush(output);
  }
}

}  // namespace

void create_output_file(OutputFile& output, const char* name) {
  output.used = 0;
  if (const uint32_t error = platform_create_file(name, output.file)) {
    fail_io(error);
  }
  output.pass_on_at = output.file.is_character_device ? 1 : kOutputChunkSize;
}

void write_line(OutputFile& output, std::string_view text) {
  const size_t size = text.size() + kLineEnd.size();
  if (output.used + size < kOutputChunkSize) {
    // The common case, a line that fits without filling the buffer: two plain copies.
    std::memcpy(output.buffer + output.used, text.data(), text.size());
    std::memcpy(output.buffer + output.used + text.size(), kLineEnd.data(), kLineEnd.size());
    output.used += size;
    if (output.file.is_character_device) {
      flush(output);
    }
    return;
  }
  append(output, text);
  end_line(output);
}

void write_line(OutputFile& output, std::string_view head, std::string_view tail) {
  append(output, head);
  append(output, tail);
  end_line(output);
}

void pass_on_line(OutputFile& output) {
  if (output.file.is_character_device) {
    flush(output);
    return;
  }
  send(output, output.buffer, kOutputChunkSize);
  output.used -= kOutputChunkSize;
  // The whole slack, a fixed size, whatever part of it the line used.
  std::memcpy(output.buffer, output.buffer + kOutputChunkSize, kOutputSlack);
}

void close_output_file(OutputFile& output) {
  flush(output);
  if (const uint32_t error = platform_close_file(output.file)) {
    fail_io(error);
  }
}
