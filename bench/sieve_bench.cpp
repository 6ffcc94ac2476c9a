// SPDX-License-Identifier: MIT
// Micro-benchmarks of the sieving, the number-to-text conversion and the buffered writer.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "heap.hpp"
#include "output_file.hpp"
#include "sieve.hpp"

namespace {

constexpr int32_t kSieveEntries = 524288;

void BM_SieveTest16(benchmark::State& state) {
  BasePrimes = take_table(kBasePrimeCount);
  for (auto _ : state) {
    SieveTest16(false, "");
    benchmark::DoNotOptimize(BasePrimes.entries);
  }
  give_back(BasePrimes);
}
BENCHMARK(BM_SieveTest16);

void BM_BlockZero(benchmark::State& state) {
  BasePrimes = take_table(kBasePrimeCount);
  CheckedTable sieve = take_table(kSieveEntries);
  for (auto _ : state) {
    strike_block_zero(sieve);
    benchmark::DoNotOptimize(sieve.entries);
  }
  give_back(sieve);
  give_back(BasePrimes);
}
BENCHMARK(BM_BlockZero)->Unit(benchmark::kMicrosecond);

void BM_Block(benchmark::State& state) {
  BasePrimes = take_table(kBasePrimeCount);
  CheckedTable sieve = take_table(kSieveEntries);
  CheckedTable start_offsets = take_table(kBasePrimeCount);
  const auto block = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(strike_block(sieve, start_offsets, block));
  }
  give_back(start_offsets);
  give_back(sieve);
  give_back(BasePrimes);
}
BENCHMARK(BM_Block)->Arg(1)->Arg(2047)->Unit(benchmark::kMicrosecond);

// The primes of block 1 are about 73586 seven-digit numbers: convert as many.
void BM_NumberToText(benchmark::State& state) {
  char digits[16];
  for (auto _ : state) {
    for (int32_t n = 1048583; n < 1048583 + 2 * 73586; n += 2) {
      benchmark::DoNotOptimize(std::to_chars(digits, digits + sizeof digits, n).ptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * 73586);
}
BENCHMARK(BM_NumberToText)->Unit(benchmark::kMicrosecond);

// A block-sized report's lines through the 128-byte buffer into a file in memory-backed /dev/shm
// when there is one, so that the buffer's own cost shows beside the system calls.
void BM_BufferedWriter(benchmark::State& state) {
  const std::string name = "/dev/shm/kalmiro-bench-writer.txt";
  for (auto _ : state) {
    OutputFile output;
    create_output_file(output, name.c_str());
    for (int line = 0; line < 73586; ++line) {
      write_line(output, "1048583");
    }
    close_output_file(output);
  }
  std::remove(name.c_str());
  state.SetBytesProcessed(state.iterations() * 73586 * 9);
}
BENCHMARK(BM_BufferedWriter)->Unit(benchmark::kMicrosecond);

// The lines of block 1's primes straight from its sieve, as the report writes them, into the
// same file: beside BM_BufferedWriter, the cost of finding the survivors and making their text.
void BM_NumberLines(benchmark::State& state) {
  BasePrimes = take_table(kBasePrimeCount);
  CheckedTable sieve = take_table(kSieveEntries);
  CheckedTable start_offsets = take_table(kBasePrimeCount);
  const int32_t last = strike_block(sieve, start_offsets, static_cast<int32_t>(state.range(0)));
  const std::string name = "/dev/shm/kalmiro-bench-lines.txt";
  for (auto _ : state) {
    OutputFile output;
    create_output_file(output, name.c_str());
    write_number_lines(output, sieve.entries, last + 1);
    close_output_file(output);
  }
  std::remove(name.c_str());
  give_back(start_offsets);
  give_back(sieve);
  give_back(BasePrimes);
}
BENCHMARK(BM_NumberLines)->Arg(1)->Arg(2047)->Unit(benchmark::kMicrosecond);

// The count of a block's survivors after the timer has stopped.
void BM_CountSurvivors(benchmark::State& state) {
  BasePrimes = take_table(kBasePrimeCount);
  CheckedTable sieve = take_table(kSieveEntries);
  CheckedTable start_offsets = take_table(kBasePrimeCount);
  const int32_t last = strike_block(sieve, start_offsets, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(count_survivors(sieve, last));
  }
  give_back(start_offsets);
  give_back(sieve);
  give_back(BasePrimes);
}
BENCHMARK(BM_CountSurvivors)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
