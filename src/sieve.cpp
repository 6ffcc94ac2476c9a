// SPDX-License-Identifier: MIT
// Sieves of Eratosthenes over odd numbers. Each entry of a sieve holds its own number while it
// is a candidate and 0 once struck out, so the survivors are written straight from the array.
#include "sieve.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "survivors.hpp"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define KALMIRO_SSE2_FILL 1
#endif

const int32_t SmallPrimes[kSmallPrimeCount] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

namespace {

constexpr int32_t kTest16Last = 32766;  // 65535; the last entry is spare
constexpr int32_t kTest20End = 1048575;
// The 16-bit sieve strikes its numbers a piece at a time in the first entries of its work
// array, so that a fresh array costs the page faults of one piece rather than of all 128 KiB.
constexpr int32_t kBasePieceEntries = 2048;

constexpr int32_t kBlockSpan = 1048576;  // 2^20 numbers a block
// A block is filled and struck in segments of 256 KiB, which stay in a core's L2 cache while
// struck (sizes from 128 KiB to 1 MiB measured in doc/performance.md).
constexpr int32_t kSegmentEntries = 65536;
// The pieces of a segment that the primes below kSmallStrikeLimit strike first: 32 KiB, a
// core's L1 data cache.
constexpr int32_t kPieceEntries = 8192;
constexpr int32_t kSmallStrikeLimit = 1024;
// The primes from this one up strike a few times a segment at most: each strikes the whole
// block in one loop after the segments, instead of starting and ending a loop in every one
// (measured against other limits and segment sizes in doc/performance.md).
constexpr int32_t kWholeBlockStrikeLimit = 4096;

// A block's multiples of the first four base primes, 3, 5, 7 and 11, repeat every 1155 entries
// (2310 in value): a pattern of masks, 0 for such a multiple and all ones otherwise, copied into
// the fill takes the place of their strikes, which are the most numerous. Entry j of the
// pattern stands for entry j, j + 1155, ... of the block.
constexpr int32_t kPatternPrimes = 4;
constexpr int32_t kPatternPeriod = 3 * 5 * 7 * 11;
// The odd primes whose squares lie below block zero's end, 3 to 1021.
constexpr int32_t kBlockZeroPrimes = 171;

// The pattern that the fill of block zero or of a block copies, made anew by each. In static
// storage, as the run's survivor masks are: its 4.6 KiB stay off the stack, on which every run
// must pass in 16 KiB, and take no heap request.
int32_t pattern_entries[kPatternPeriod];

// The entries that the masked fill sets a turn where it has SSE2, part of every x86-64
// processor; elsewhere (the 32-bit Windows build included) it is the plain loop, which
// compilers vectorise where they can.
constexpr int32_t kFillWidth = 8;

// The largest step that strike_run takes four at a time: 3p and 4p stay far inside 32 bits.
constexpr int32_t kUnrolledStepLimit = 1 << 20;

// The index of 3p in a sieve that starts at 3. Striking begins there rather than at p squared,
// so that p itself survives.
int32_t index_of_triple(int32_t p) {
  return checked_add(checked_sub(p, 3) / 2, p);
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

// The pattern of the first kPatternPrimes primes, with 0 from the l-th one's offset on every
// primes[l] entries and all ones elsewhere; its period is their product, which must be its size.
void make_pattern(const CheckedTable& pattern, const int32_t* primes, const int32_t* offsets) {
  int32_t period = 1;
  for (int32_t l = 0; l < kPatternPrimes; ++l) {
    period = checked_mul(period, primes[l]);
  }
  if (period != kPatternPeriod || pattern.size != kPatternPeriod) {
    fail(FailureKind::RangeError);
  }
  std::fill(pattern.entries, pattern.entries + kPatternPeriod, -1);
  for (int32_t l = 0; l < kPatternPrimes; ++l) {
    strike_run(pattern, kPatternPeriod - 1, offsets[l], primes[l]);
  }
}

void check_block_number(int32_t block_number) {
  if (block_number < kFirstBlock || block_number > kLastBlock) {
    fail(FailureKind::RangeError);
  }
}

}  // namespace

void fill_run(const CheckedTable& sieve, int32_t first, int32_t last, int32_t start) {
  int32_t* entries = sieve.raw_entries_for_run(first, last);
  if (last < first) {
    return;
  }
  // The values rise with the index, so the two ends bound every value the loop forms.
  checked_add(start, checked_mul(2, first));
  checked_add(start, checked_mul(2, last));
  for (int32_t i = first; i <= last; ++i) {
    entries[i] = start + 2 * i;
  }
}

void fill_run_masked(const CheckedTable& sieve, int32_t first, int32_t last, int32_t start,
                     const CheckedTable& pattern) {
  int32_t* entries = sieve.raw_entries_for_run(first, last);
  if (last < first) {
    return;
  }
  checked_add(start, checked_mul(2, first));
  checked_add(start, checked_mul(2, last));
  const int32_t period = pattern.size;
  if (period < 1) {
    fail(FailureKind::RangeError);
  }
  // The pattern is walked in runs that end at its own end or at the fill's, each run checked.
  int32_t at = first % period;
  for (int32_t i = first; i <= last;) {
    const int32_t run = std::min(last - i + 1, period - at);
    const int32_t* masks = pattern.raw_entries_for_run(at, at + run - 1) + at;
    int32_t* run_entries = entries + i;
    const int32_t run_start = start + 2 * i;
    int32_t k = 0;
#ifdef KALMIRO_SSE2_FILL
    // Eight entries a turn in two vectors of four, whose values move on by 16 a turn; the checks
    // above bound every value, so that no lane wraps.
    const __m128i turn_step = _mm_set1_epi32(2 * kFillWidth);
    __m128i low = _mm_setr_epi32(run_start, run_start + 2, run_start + 4, run_start + 6);
    __m128i high = _mm_add_epi32(low, _mm_set1_epi32(kFillWidth));
    for (; k <= run - kFillWidth; k += kFillWidth) {
      const auto* pattern_at = reinterpret_cast<const __m128i*>(masks + k);  // unaligned loads
      auto* entries_at = reinterpret_cast<__m128i*>(run_entries + k);        // and stores
      _mm_storeu_si128(entries_at, _mm_and_si128(low, _mm_loadu_si128(pattern_at)));
      _mm_storeu_si128(entries_at + 1, _mm_and_si128(high, _mm_loadu_si128(pattern_at + 1)));
      low = _mm_add_epi32(low, turn_step);
      high = _mm_add_epi32(high, turn_step);
    }
#endif
    for (; k < run; ++k) {
      run_entries[k] = (run_start + 2 * k) & masks[k];
    }
    i += run;
    at = 0;
  }
}

namespace {

// strike_run's loop, for the loops that strike piece after piece to write in place: there a
// call for each prime and piece costs about as much as a larger small prime's strikes in it.
inline int32_t strike_in_place(const CheckedTable& sieve, int32_t last, int32_t start, int32_t p) {
  int32_t* entries = sieve.raw_entries_for_run(start, last);
  if (p < 1) {
    fail(FailureKind::RangeError);  // the index would never pass last, or run below start
  }
  // The index stays at most last + p - 1 while it strikes and ends below last + p.
  checked_add(last, p);
  int32_t s = start;
  if (p <= kUnrolledStepLimit) {
    // Four strikes a turn while all four lie within the run; the bound cannot overflow for
    // such a step, and the index stays at most last + p.
    for (const int32_t four_last = last - 3 * p; s <= four_last; s += 4 * p) {
      entries[s] = 0;
      entries[s + p] = 0;
      entries[s + 2 * p] = 0;
      entries[s + 3 * p] = 0;
    }
  }
  for (; s <= last; s += p) {
    entries[s] = 0;
  }
  return s;
}

}  // namespace

int32_t strike_run(const CheckedTable& sieve, int32_t last, int32_t start, int32_t p) {
  return strike_in_place(sieve, last, start, p);
}

int32_t list_base_primes(const CheckedTable& work, const CheckedTable& base_primes) {
  // Each small prime's next index to strike, counted from the start of the current piece.
  int32_t next[kSmallPrimeCount];
  for (int32_t l = 0; l < kSmallPrimeCount; ++l) {
    next[l] = index_of_triple(SmallPrimes[l]);
  }
  int32_t found = 0;
  for (int32_t first = 0; first <= kTest16Last; first = checked_add(first, kBasePieceEntries)) {
    const int32_t piece_last =
        checked_sub(std::min(kTest16Last, checked_add(first, kBasePieceEntries - 1)), first);
    fill_run(work, 0, piece_last, checked_add(3, checked_mul(2, first)));
    for (int32_t l = 0; l < kSmallPrimeCount; ++l) {
      next[l] = checked_sub(strike_in_place(work, piece_last, next[l], SmallPrimes[l]),
                            checked_add(piece_last, 1));
    }
    // The survivors go to the base table from the piece's survivor masks, visiting only their
    // set bits; the masks hold exactly n of them, so the run of the table checked first takes
    // every one.
    const int32_t* entries = work.raw_entries_for_run(0, piece_last);
    const int32_t piece_entries = checked_add(piece_last, 1);
    uint32_t masks[survivor_mask_count(kBasePieceEntries)];
    const int32_t n = scan_survivors(entries, piece_entries, masks);
    int32_t* primes = base_primes.raw_entries_for_run(found, checked_sub(checked_add(found, n), 1));
    int32_t at = found;
    for (int32_t g = 0; g < survivor_mask_count(piece_entries); ++g) {
      for (uint32_t wanted = masks[g]; wanted != 0; wanted &= wanted - 1) {
        primes[at++] = entries[g * kSurvivorGroup + std::countr_zero(wanted)];
      }
    }
    found = checked_add(found, n);
  }
  return checked_sub(found, 1);
}

void fill_block_zero(const CheckedTable& sieve) {
  // The pattern's primes strike their own entries too, which are put back after the fill.
  int32_t own_index[kPatternPrimes];
  for (int32_t l = 0; l < kPatternPrimes; ++l) {
    own_index[l] = checked_sub(SmallPrimes[l], 3) / 2;
  }
  const CheckedTable pattern{pattern_entries, kPatternPeriod};
  make_pattern(pattern, SmallPrimes, own_index);
  fill_run_masked(sieve, 0, kTest20Last, 3, pattern);
  for (int32_t l = 0; l < kPatternPrimes; ++l) {
    sieve[own_index[l]] = SmallPrimes[l];
  }
}

void strike_block_zero(const CheckedTable& sieve, const CheckedTable& base_primes) {
  // The primes after the pattern's, up to the last one whose square lies below the end: the
  // first always strikes, each further one only while its square is below the end.
  int32_t next_entries[kBlockZeroPrimes];
  const CheckedTable next{next_entries, kBlockZeroPrimes};
  int32_t k = kPatternPrimes;
  while (true) {
    next[k] = index_of_triple(base_primes[k]);
    k = checked_add(k, 1);
    const int32_t q = base_primes[k];
    if (!(checked_mul(q, q) < kTest20End)) {
      break;
    }
  }
  // All of them lie below kSmallStrikeLimit: they strike pieces that stay in the L1 cache, one
  // piece after another, each prime resuming where it stopped in the piece before.
  const int32_t* primes = base_primes.raw_entries_for_run(0, k - 1);
  int32_t* offsets = next.raw_entries_for_run(0, k - 1);
  for (int32_t piece = 0; piece <= kTest20Last; piece = checked_add(piece, kPieceEntries)) {
    const int32_t piece_last = std::min(kTest20Last, checked_add(piece, kPieceEntries - 1));
    for (int32_t l = kPatternPrimes; l < k; ++l) {
      offsets[l] = strike_in_place(sieve, piece_last, offsets[l], primes[l]);
    }
  }
}

void fill_and_strike_block(const CheckedTable& sieve, const CheckedTable& start_offsets,
                           const CheckedTable& base_primes, int32_t block_number) {
  fill_and_strike_block_sized(sieve, start_offsets, base_primes, block_number, kSegmentEntries,
                              kWholeBlockStrikeLimit);
}

void fill_and_strike_block_sized(const CheckedTable& sieve, const CheckedTable& start_offsets,
                                 const CheckedTable& base_primes, int32_t block_number,
                                 int32_t segment_entries, int32_t whole_block_limit) {
  check_block_number(block_number);
  if (segment_entries < 1) {
    fail(FailureKind::RangeError);
  }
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
  // The pattern of the first base primes, struck from their start offsets as the block would
  // be.
  const CheckedTable pattern{pattern_entries, kPatternPeriod};
  make_pattern(pattern, primes, offsets);
  // Fill and strike one segment at a time while it sits in the cache. Each prime resumes where
  // it stopped in the segment before, so exactly the same entries are struck as in one pass;
  // the pattern primes' entries are already 0, just as their strikes would leave them.
  // Within a segment the small primes, which strike most often, go over pieces that stay in
  // the L1 cache, each piece filled just before; the larger ones then go over the whole segment,
  // and those from whole_block_limit up over the whole block once, after the last segment.
  int32_t small_last = kPatternPrimes - 1;
  while (small_last < k && primes[small_last + 1] < kSmallStrikeLimit) {
    ++small_last;
  }
  int32_t segment_last_prime = small_last;
  while (segment_last_prime < k && primes[segment_last_prime + 1] < whole_block_limit) {
    ++segment_last_prime;
  }
  for (int32_t first = 0; first <= last; first = checked_add(first, segment_entries)) {
    const int32_t segment_last = std::min(last, checked_add(first, segment_entries - 1));
    for (int32_t piece = first; piece <= segment_last; piece = checked_add(piece, kPieceEntries)) {
      const int32_t piece_last = std::min(segment_last, checked_add(piece, kPieceEntries - 1));
      fill_run_masked(sieve, piece, piece_last, d, pattern);
      for (int32_t l = kPatternPrimes; l <= small_last; ++l) {
        offsets[l] = strike_in_place(sieve, piece_last, offsets[l], primes[l]);
      }
    }
    for (int32_t l = small_last + 1; l <= segment_last_prime; ++l) {
      offsets[l] = strike_run(sieve, segment_last, offsets[l], primes[l]);
    }
  }
  for (int32_t l = segment_last_prime + 1; l <= k; ++l) {
    offsets[l] = strike_run(sieve, last, offsets[l], primes[l]);
  }
}
