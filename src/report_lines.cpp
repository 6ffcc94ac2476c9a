// SPDX-License-Identifier: MIT
// The report's list lines, written from the survivor masks: the one writer of a prime's line,
// made of a head, the text of its thousands, and a tail from a table of the last three digits.
#include "report_lines.hpp"

#include <bit>
#include <cstddef>

namespace {

// The tail of a number's line, each padded to 8 bytes so that it is copied in one piece: the
// last three digits with their zeros and CR LF, for a number of 1000 or more behind the text
// of its thousands, and for a number below 1000 its own digits and CR LF.
constexpr size_t kTailBytes = kLinePieceBytes;
struct LineTails {
  char thousands[1000][kTailBytes];
  unsigned char thousands_length[1000];
  char small[1000][kTailBytes];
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

// The head is the decimal text of n / 1000, at most 2147483 for a 32-bit number: 7 digits, in
// one piece of 8 bytes.
constexpr size_t kHeadBytes = kLinePieceBytes;
constexpr size_t kLongestHead = 7;
static_assert(kLongestHead < kHeadBytes && 5 <= kTailBytes,
              "a head and a tail with its line end must each fit one piece");

constexpr int32_t kGroup = kSurvivorGroup;
constexpr uint32_t kThousand = 1000;

// The text of the thousands that every line of a run of numbers with the same thousands
// starts with; empty below 1000, where the small tails stand alone.
struct LineHead {
  uint32_t base = 0;  // its thousands times 1000, at most 2147483000 as the number it came from
  size_t length = 0;
  char text[kHeadBytes] = {};
  const char (*tails)[kTailBytes] = kLineTails.small;
  const unsigned char* tail_lengths = kLineTails.small_length;

  void set(int32_t new_thousands) {
    base = static_cast<uint32_t>(new_thousands) * kThousand;
    char digits[kHeadBytes];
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

// The lines of the survivors of one or two groups.
inline void write_group(OutputFile& output, LineHead& head, const int32_t* members,
                        uint64_t wanted) {
  for (; wanted != 0; wanted &= wanted - 1) {
    const auto number = static_cast<uint32_t>(members[std::countr_zero(wanted)]);
    // One subtraction tells whether the number still has the head's thousands (a number below
    // the head's base wraps round to far above 999) and gives its last three digits.
    uint32_t last_three = number - head.base;
    if (last_three >= kThousand) {
      head.set(static_cast<int32_t>(number / kThousand));
      last_three = number - head.base;
    }
    write_line_pieces(output, head.text, head.length, head.tails[last_three],
                      head.tail_lengths[last_three]);
  }
}

}  // namespace

void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count,
                        const uint32_t* masks) {
  // The entries are taken 64 at a time, two groups' masks as one word, and only its set bits
  // are visited: one loop for every 64 entries, where a block has about nine survivors.
  LineHead head;
  const int32_t mask_count = survivor_mask_count(count);
  int32_t m = 0;
  for (; m + 1 < mask_count; m += 2) {
    write_group(output, head, entries + static_cast<ptrdiff_t>(m) * kGroup,
                masks[m] | uint64_t{masks[m + 1]} << kGroup);
  }
  if (m < mask_count) {
    write_group(output, head, entries + static_cast<ptrdiff_t>(m) * kGroup, masks[m]);
  }
}
