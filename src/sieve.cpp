// SPDX-License-Identifier: MIT
// Sieves of Eratosthenes over odd numbers, one bit a number: the bits are struck, then each
// segment's words are written into the 32-bit entries, which hold their own number where it
// is prime and 0 where it is struck, so that the report's lines are written straight from them.
#include "sieve.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "survivors.hpp"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define KALMIRO_SSE2_EXPAND 1
#endif

const int32_t SmallPrimes[kSmallPrimeCount] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

namespace {

constexpr int32_t kTest16Last = 32766;  // 65535; the last entry is spare
constexpr int32_t kTest20End = 1048575;
constexpr int32_t kBlockSpan = 1048576;  // 2^20 numbers a block
// A segment of a block's bits, 32 KiB, stays in a core's L1 data cache while it is struck and
// then written into its 1 MiB of entries (sizes measured in doc/performance.md).
constexpr int32_t kSegmentWords = 8192;

// The multiples of the first four base primes, 3, 5, 7 and 11, repeat every 1155 entries, and
// so every 1155 words: a pattern of them, copied into each segment, takes the place of their
// strikes, the most numerous. Word j of the pattern stands for word j, j + 1155, ... of a
// block. Made anew by each run, in static storage: its 4.6 KiB stay off the stack, on which
// every run must pass in 16 KiB, and take no heap request.
constexpr int32_t kPatternPrimes = 4;
constexpr int32_t kPatternWords = 3 * 5 * 7 * 11;
uint32_t pattern_words[kPatternWords];
// The largest step that clear_each_bit takes four at a time: 3p and 4p stay far inside 32 bits.
constexpr int32_t kUnrolledStepLimit = 1 << 20;
// The odd primes whose squares lie below block zero's end, 3 to 1021.
constexpr int32_t kBlockZeroPrimes = 171;

// The index of p in a sieve that starts at 3. The sieves that start there strike each prime's
// own entry too, and set it again afterwards.
int32_t own_index(int32_t p) {
  return checked_sub(p, 3) / 2;
}

// The index of the first odd multiple of p that is at least d, where d and p are odd and
// 0 < p < d. Entry i stands for d + 2i = 2(s + i) + 1 with s = (d - 1) / 2, a multiple of p
// when s + i is (p - 1) / 2 modulo p: so i is (p - 1) / 2 - s mod p, from one unsigned
// remainder. The difference of two numbers below p wraps below 0 only where the mask adds p
// back, so the result lies from 0 to p - 1 and nothing can overflow.
int32_t first_odd_multiple_index(int32_t d, int32_t p) {
  if (p < 3 || d <= p) {
    fail(FailureKind::RangeError);
  }
  const auto divisor = static_cast<uint32_t>(p);
  const uint32_t half = (divisor - 1) / 2;
  const uint32_t rest = static_cast<uint32_t>(d / 2) % divisor;
  const uint32_t wraps = 0U - static_cast<uint32_t>(half < rest);
  return static_cast<int32_t>(half - rest + (divisor & wraps));
}

// The pattern of the first kPatternPrimes primes, cleared from the l-th one's offset on every
// primes[l] bits.
void make_pattern(const int32_t* primes, const int32_t* offsets) {
  const SieveBits pattern{pattern_words, kPatternWords};
  std::fill(pattern_words, pattern_words + kPatternWords, ~uint32_t{0});
  for (int32_t l = 0; l < kPatternPrimes; ++l) {
    clear_multiples(pattern, 0, kPatternWords - 1, offsets[l], primes[l]);
  }
}

// Copies the pattern into the words from first to last, in runs that end at its own end.
void copy_pattern(const SieveBits& bits, int32_t first, int32_t last) {
  uint32_t* words = bits.raw_words_for_run(first, last);
  int32_t at = first % kPatternWords;
  for (int32_t g = first; g <= last;) {
    const int32_t run = std::min(last - g + 1, kPatternWords - at);
    std::copy(pattern_words + at, pattern_words + at + run, words + g);
    g += run;
    at = 0;
  }
}

// Clears the bits of the last entries' word that stand for no entry, past entry last.
void clear_past(const SieveBits& bits, int32_t last) {
  const int32_t used = last % kWordBits + 1;
  bits[last / kWordBits] &= used == kWordBits ? ~uint32_t{0} : (uint32_t{1} << used) - 1;
}

// Sieves the entries from 0 to last a segment of words at a time: each segment is copied from
// the pattern, struck by primes[0] to primes[count - 1], each resuming at its next index where
// it stopped in the segment before, and written into its entries, entry i as start + 2i.
void sieve_segments(const CheckedTable& sieve, const SieveBits& bits, int32_t last, int32_t start,
                    const int32_t* primes, int32_t* next, int32_t count, int32_t segment_words) {
  if (segment_words < 1 || last < 0) {
    fail(FailureKind::RangeError);
  }
  const int32_t last_word = last / kWordBits;
  for (int32_t first = 0; first <= last_word; first = checked_add(first, segment_words)) {
    const int32_t segment_last = std::min(last_word, checked_add(first, segment_words - 1));
    copy_pattern(bits, first, segment_last);
    for (int32_t l = 0; l < count; ++l) {
      next[l] = clear_multiples(bits, first, segment_last, next[l], primes[l]);
    }
    if (segment_last == last_word) {
      clear_past(bits, last);
    }
    const int32_t entries_last =
        std::min(last, checked_add(checked_mul(segment_last, kWordBits), kWordBits - 1));
    expand_bits(sieve, bits, checked_mul(first, kWordBits), entries_last, start);
  }
}

// Sets the bits of the primes themselves again, in a sieve from 3 whose primes[0] to
// primes[count - 1] struck their own entries.
void set_own_bits(const SieveBits& bits, const int32_t* primes, int32_t count) {
  for (int32_t l = 0; l < count; ++l) {
    const int32_t own = own_index(primes[l]);
    bits[own / kWordBits] |= uint32_t{1} << own % kWordBits;
  }
}

// The multiples of a prime below kCyclicLimit are cleared from a run of masks, which repeats
// every p words, ANDed into the words a run at a time: loops that compilers turn into vector
// operations, cheaper than a bit at a time while a prime has more than a few multiples a word.
// The masks repeat as many times as fit kCyclicWords, so that each run is long.
constexpr int32_t kCyclicLimit = 128;
constexpr int32_t kCyclicWords = 256;

// The multiples of p from bit r of the first of the words from first to last, r below p, by the
// masks; returns the first index past the run that it would clear next.
int32_t clear_cyclic(uint32_t* words, int32_t first, int32_t last, int32_t r, int32_t p) {
  const int32_t period = kCyclicWords / p * p;
  uint32_t masks[kCyclicWords];
  std::fill(masks, masks + p, ~uint32_t{0});
  for (int32_t j = r; j < p * kWordBits; j += p) {
    masks[j / kWordBits] &= ~(uint32_t{1} << j % kWordBits);
  }
  for (int32_t copied = p; copied < period; copied += p) {
    std::copy(masks, masks + p, masks + copied);
  }
  for (int32_t g = first; g <= last;) {
    const int32_t run = std::min(last - g + 1, period);
    for (int32_t k = 0; k < run; ++k) {
      words[g + k] &= masks[k];
    }
    g += run;
  }
  // The multiples in the run's n bits lie at r, r + p, ... below n.
  const int32_t n = (last - first + 1) * kWordBits;
  return first * kWordBits + r + (n - r + p - 1) / p * p;
}

// The same, a bit at a time, for the primes with at most a few multiples a word.
int32_t clear_each_bit(uint32_t* words, int32_t end, int32_t s, int32_t p) {
  // All ones but the bit, rotated into place (the rotation takes the bit modulo 32 itself).
  const auto clear = [words](int32_t at) {
    const auto bit = static_cast<uint32_t>(at);
    words[bit / kWordBits] &= std::rotl(~uint32_t{1}, at);
  };
  if (p <= kUnrolledStepLimit) {
    // Four a turn while all four lie within the run; for such a step nothing can overflow.
    for (const int32_t four_end = end - 3 * p; s < four_end; s += 4 * p) {
      clear(s);
      clear(s + p);
      clear(s + 2 * p);
      clear(s + 3 * p);
    }
  }
  for (; s < end; s += p) {
    clear(s);
  }
  return s;
}

void check_block_number(int32_t block_number) {
  if (block_number < kFirstBlock || block_number > kLastBlock) {
    fail(FailureKind::RangeError);
  }
}

#ifdef KALMIRO_SSE2_EXPAND
// For each four bits, the four lanes that keep an entry's value where its bit is set.
struct NibbleLanes {
  alignas(16) int32_t lanes[16][4];
};
constexpr NibbleLanes make_nibble_lanes() {
  NibbleLanes table{};
  for (int32_t n = 0; n < 16; ++n) {
    for (int32_t j = 0; j < 4; ++j) {
      table.lanes[n][j] = ((n >> j) & 1) != 0 ? -1 : 0;
    }
  }
  return table;
}
constexpr NibbleLanes kNibbleLanes = make_nibble_lanes();

// The whole words of entries from first on, while they lie within last, four entries a turn:
// their values, moving on by 8 a turn, masked by the lanes of their four bits. Returns the
// first entry not written. The caller's checks bound every value, so that no lane wraps.
int32_t expand_words_sse2(int32_t* entries, const uint32_t* words, int32_t first, int32_t last,
                          int32_t start) {
  int32_t i = first;
  if (i % kWordBits != 0) {
    return i;
  }
  const int32_t value = start + 2 * i;
  __m128i values = _mm_setr_epi32(value, value + 2, value + 4, value + 6);
  const __m128i turn_step = _mm_set1_epi32(8);
  for (; i <= last - (kWordBits - 1); i += kWordBits) {
    uint32_t word = words[i / kWordBits];
    auto* at = reinterpret_cast<__m128i*>(entries + i);  // unaligned stores
    for (int32_t k = 0; k < kWordBits / 4; ++k, word >>= 4) {
      const auto* lanes = reinterpret_cast<const __m128i*>(kNibbleLanes.lanes[word & 15]);
      _mm_storeu_si128(at + k, _mm_and_si128(values, _mm_load_si128(lanes)));
      values = _mm_add_epi32(values, turn_step);
    }
  }
  return i;
}
#endif

}  // namespace

int32_t clear_multiples(const SieveBits& bits, int32_t first_word, int32_t last_word, int32_t s,
                        int32_t p) {
  uint32_t* words = bits.raw_words_for_run(first_word, last_word);
  const int32_t r = checked_sub(s, checked_mul(first_word, kWordBits));
  if (p < 1 || r < 0 || r >= p) {
    fail(FailureKind::RangeError);  // the index would never move on, or miss a multiple
  }
  if (last_word < first_word) {
    return s;
  }
  // The index stays below end + p while it clears and when it ends.
  const int32_t end = checked_mul(checked_add(last_word, 1), kWordBits);
  checked_add(end, p);
  return p < kCyclicLimit ? clear_cyclic(words, first_word, last_word, r, p)
                          : clear_each_bit(words, end, s, p);
}

void expand_bits(const CheckedTable& sieve, const SieveBits& bits, int32_t first, int32_t last,
                 int32_t start) {
  int32_t* entries = sieve.raw_entries_for_run(first, last);
  if (last < first) {
    return;
  }
  const uint32_t* words = bits.raw_words_for_run(first / kWordBits, last / kWordBits);
  // The values rise with the index, so the two ends bound every value the loop forms.
  checked_add(start, checked_mul(2, first));
  checked_add(start, checked_mul(2, last));
  int32_t i = first;
#ifdef KALMIRO_SSE2_EXPAND
  i = expand_words_sse2(entries, words, i, last, start);
#endif
  // Elsewhere (the 32-bit Windows build included), and for a part of a word, an entry at a
  // time: its value masked with all ones or none from its bit.
  for (; i <= last; ++i) {
    const uint32_t bit = words[i / kWordBits] >> i % kWordBits & 1U;
    entries[i] = (start + 2 * i) & static_cast<int32_t>(0U - bit);
  }
}

int32_t list_base_primes(const CheckedTable& work, const CheckedTable& base_primes) {
  // The bits of 3 to 65535 in the work array's first words, struck as block zero's are.
  constexpr int32_t kWords = kTest16Entries / kWordBits;
  const SieveBits bits{reinterpret_cast<uint32_t*>(work.raw_entries_for_run(0, kWords - 1)),
                       kWords};
  int32_t next[kSmallPrimeCount];
  for (int32_t l = 0; l < kSmallPrimeCount; ++l) {
    next[l] = own_index(SmallPrimes[l]);
  }
  make_pattern(SmallPrimes, next);
  copy_pattern(bits, 0, kWords - 1);
  for (int32_t l = kPatternPrimes; l < kSmallPrimeCount; ++l) {
    clear_multiples(bits, 0, kWords - 1, next[l], SmallPrimes[l]);
  }
  set_own_bits(bits, SmallPrimes, kSmallPrimeCount);
  clear_past(bits, kTest16Last);
  // The primes go to the base table from their bits; the words hold exactly n bits, so the
  // run of the table checked first takes every one.
  const int32_t n = survivor_count(bits.words, kWords * kWordBits);
  int32_t* primes = base_primes.raw_entries_for_run(0, checked_sub(n, 1));
  int32_t at = 0;
  for (int32_t g = 0; g < kWords; ++g) {
    for (uint32_t wanted = bits.words[g]; wanted != 0; wanted &= wanted - 1) {
      primes[at++] = 2 * (g * kWordBits + std::countr_zero(wanted)) + 3;
    }
  }
  return checked_sub(n, 1);
}

void sieve_block_zero(const CheckedTable& sieve, const CheckedTable& base_primes,
                      const SieveBits& bits) {
  // The striking primes, up to the last one whose square lies below the end: the first always
  // strikes, each further one only while its square is below the end. Each strikes from its
  // own entry, which is set again at the end.
  int32_t next_entries[kBlockZeroPrimes];
  const CheckedTable next{next_entries, kBlockZeroPrimes};
  int32_t k = 0;
  while (true) {
    next[k] = own_index(base_primes[k]);
    k = checked_add(k, 1);
    const int32_t q = base_primes[k];
    if (!(checked_mul(q, q) < kTest20End)) {
      break;
    }
  }
  if (k < kPatternPrimes) {
    fail(FailureKind::RangeError);
  }
  const int32_t* primes = base_primes.raw_entries_for_run(0, k - 1);
  int32_t* offsets = next.raw_entries_for_run(0, k - 1);
  make_pattern(primes, offsets);
  sieve_segments(sieve, bits, kTest20Last, 3, primes + kPatternPrimes, offsets + kPatternPrimes,
                 k - kPatternPrimes, kSegmentWords);
  set_own_bits(bits, primes, k);
  for (int32_t l = 0; l < k; ++l) {
    sieve[own_index(primes[l])] = primes[l];
  }
}

void sieve_block(const CheckedTable& sieve, const CheckedTable& start_offsets,
                 const CheckedTable& base_primes, const SieveBits& bits, int32_t block_number) {
  sieve_block_sized(sieve, start_offsets, base_primes, bits, block_number, kSegmentWords);
}

void sieve_block_sized(const CheckedTable& sieve, const CheckedTable& start_offsets,
                       const CheckedTable& base_primes, const SieveBits& bits, int32_t block_number,
                       int32_t segment_words) {
  check_block_number(block_number);
  const int32_t d = checked_add(checked_mul(block_number, kBlockSpan), 1);
  const int32_t x = checked_add(checked_sub(d, 2), kBlockSpan);
  const int32_t last = checked_sub(x, d) / 2;  // kBlockLast
  // The square root in extended precision, truncated: exact for every block's end value.
  const auto h = static_cast<int32_t>(std::sqrt(static_cast<long double>(x)));
  // The primes up to h are used, and the first one at or above it.
  int32_t k = 0;
  while (base_primes[k] < h) {
    k = checked_add(k, 1);
  }
  if (k < kPatternPrimes) {
    fail(FailureKind::RangeError);
  }
  const int32_t* primes = base_primes.raw_entries_for_run(0, k);
  int32_t* offsets = start_offsets.raw_entries_for_run(0, k);
  for (int32_t l = 0; l <= k; ++l) {
    offsets[l] = first_odd_multiple_index(d, primes[l]);
  }
  make_pattern(primes, offsets);
  sieve_segments(sieve, bits, last, d, primes + kPatternPrimes, offsets + kPatternPrimes,
                 k + 1 - kPatternPrimes, segment_words);
}
