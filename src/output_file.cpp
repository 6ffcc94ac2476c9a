// SPDX-License-Identifier: MIT
// The buffered writer: whole 128-byte blocks go out as they fill, the rest at the close.
#include "output_file.hpp"

#include <array>
#include <bit>
#include <charconv>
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
    const size_t room = kOutputBufferSize - output.used;
    const size_t taken = bytes.size() < room ? bytes.size() : room;
    std::memcpy(output.buffer + output.used, bytes.data(), taken);
    output.used += taken;
    bytes.remove_prefix(taken);
    if (output.used == kOutputBufferSize) {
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

// The tail of a number's line, each padded to 8 bytes so that it is copied in one piece: the
// last three digits with their zeros and CR LF, for a number of 1000 or more behind the text
// of its thousands, and for a number below 1000 its own digits and CR LF.
struct LineTails {
  char thousands[1000][8];
  unsigned char thousands_length[1000];
  char small[1000][8];
  unsigned char small_length[1000];
};

constexpr LineTails make_line_tails() {
  LineTails tails{};
  for (int k = 0; k < 1000; ++k) {
    const char digits[3] = {static_cast<char>('0' + k / 100), static_cast<char>('0' + k / 10 % 10),
                            static_cast<char>('0' + k % 10)};
    const int skipped = k >= 100 ? 0 : (k >= 10 ? 1 : 2);
    for (int i = 0; i < 3; ++i) {
      tails.thousands[k][i] = digits[i];
    }
    tails.thousands[k][3] = '\r';
    tails.thousands[k][4] = '\n';
    tails.thousands_length[k] = 5;
    for (int i = skipped; i < 3; ++i) {
      tails.small[k][i - skipped] = digits[i];
    }
    tails.small[k][3 - skipped] = '\r';
    tails.small[k][4 - skipped] = '\n';
    tails.small_length[k] = static_cast<unsigned char>(5 - skipped);
  }
  return tails;
}

constexpr LineTails kLineTails = make_line_tails();

// Entries looked at together, one bit each of a mask.
constexpr int32_t kGroup = 32;

constexpr std::array<uint32_t, kGroup> make_group_bits() {
  std::array<uint32_t, kGroup> bits{};
  for (int32_t j = 0; j < kGroup; ++j) {
    bits[static_cast<size_t>(j)] = uint32_t{1} << j;
  }
  return bits;
}

constexpr std::array<uint32_t, kGroup> kGroupBits = make_group_bits();

// The decimal text of n / 1000 that every line of a run of numbers with the same thousands
// starts with, padded to 8 bytes; empty below 1000, where the small tails stand alone.
struct LineHead {
  int32_t thousands = 0;
  int32_t base = 0;  // thousands * 1000, at most 2147483000 as the number it came from
  size_t length = 0;
  char text[8] = {};
  const char (*tails)[8] = kLineTails.small;
  const unsigned char* tail_lengths = kLineTails.small_length;

  void set(int32_t new_thousands) {
    thousands = new_thousands;
    base = new_thousands * 1000;
    char digits[8];
    size_t count = 0;
    for (int32_t rest = new_thousands; rest > 0; rest /= 10) {
      digits[count++] = static_cast<char>('0' + rest % 10);
    }
    for (size_t i = 0; i < count; ++i) {
      text[i] = digits[count - 1 - i];
    }
    length = count;
    const bool small = new_thousands == 0;
    tails = small ? kLineTails.small : kLineTails.thousands;
    tail_lengths = small ? kLineTails.small_length : kLineTails.thousands_length;
  }
};

}  // namespace

void create_output_file(OutputFile& output, const char* name) {
  output.used = 0;
  if (const uint32_t error = platform_create_file(name, output.file)) {
    fail_io(error);
  }
}

void write_line(OutputFile& output, std::string_view text) {
  const size_t size = text.size() + kLineEnd.size();
  if (output.used + size < kOutputBufferSize) {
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

void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count) {
  if (output.file.is_character_device) {
    // Every line goes out on its own: the plain path.
    char digits[16];
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i] > 0) {
        const auto converted = std::to_chars(digits, digits + sizeof digits, entries[i]);
        write_line(output, std::string_view(digits, static_cast<size_t>(converted.ptr - digits)));
      }
    }
    return;
  }
  // The entries are taken 32 at a time: a mask of those greater than 0 is built without a
  // branch, and only its set bits are visited. Each line is put at the end of the buffer in
  // two 8-byte copies, the head of its thousands and the tail of its last three digits.
  LineHead head;
  char* const buffer = output.buffer;
  size_t used = output.used;
  int32_t group = 0;
  for (; group < count; group += kGroup) {
    const int32_t size = count - group < kGroup ? count - group : kGroup;
    const int32_t* const members = entries + group;
    uint32_t wanted = 0;
    if (size == kGroup) {
      // A fixed count and a table of the bits: a loop that compilers turn into vector compares.
      for (int32_t j = 0; j < kGroup; ++j) {
        wanted |= kGroupBits[static_cast<size_t>(j)] & (0U - static_cast<uint32_t>(members[j] > 0));
      }
    } else {
      for (int32_t j = 0; j < size; ++j) {
        wanted |= kGroupBits[static_cast<size_t>(j)] & (0U - static_cast<uint32_t>(members[j] > 0));
      }
    }
    for (; wanted != 0; wanted &= wanted - 1) {
      const int32_t number = members[std::countr_zero(wanted)];
      const auto thousands = static_cast<int32_t>(static_cast<uint32_t>(number) / 1000U);
      if (thousands != head.thousands) {
        head.set(thousands);
      }
      const int32_t last_three = number - head.base;
      std::memcpy(buffer + used, head.text, sizeof head.text);
      std::memcpy(buffer + used + head.length, head.tails[last_three], sizeof head.tails[0]);
      used += head.length + head.tail_lengths[last_three];
      if (used >= kOutputBufferSize) {
        // A line at most 12 bytes long ran over the end: the full block goes out and the rest
        // of the line moves to the front, exactly as the line-by-line writer splits it.
        send(output, buffer, kOutputBufferSize);
        std::memcpy(buffer, buffer + kOutputBufferSize, kOutputSlack);
        used -= kOutputBufferSize;
      }
    }
  }
  output.used = used;
}

void close_output_file(OutputFile& output) {
  flush(output);
  if (const uint32_t error = platform_close_file(output.file)) {
    fail_io(error);
  }
}
