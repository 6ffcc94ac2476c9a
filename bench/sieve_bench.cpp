// SPDX-License-Identifier: MIT
// Micro-benchmarks of the sieving, the number-to-text conversion and the buffered writer.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output_file.hpp"
#include "report_lines.hpp"
#include "sieve.hpp"
#include "sieve_tables.hpp"
#include "survivors.hpp"

namespace {

// The tables of a block run, with the base primes built.
struct BlockTables {
  Table work{kTest16Entries};
  Table base{kBasePrimeCount};
  Table sieve{kBlockEntries};
  Table start_offsets{kBasePrimeCount};
  std::vector<uint32_t> bit_storage = std::vector<uint32_t>(kBlockWords, 0);
  SieveBits bits{bit_storage.data(), kBlockWords};

  explicit BlockTables(int32_t block) {
    list_base_primes(work.view, base.view);
    if (block > 0) {
      sieve_block(sieve.view, start_offsets.view, base.view, bits, block);
    } else {
      sieve_block_zero(sieve.view, base.view, bits);
    }
  }
};

// A file in memory-backed /dev/shm when there is one, so that the writer's own cost shows
// beside the system calls; else in TMPDIR or /tmp.
std::string scratch_file(const char* name) {
  struct stat status {};
  if (stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode)) {
    return std::string("/dev/shm/") + name;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  return std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/" + name;
}

void BM_BasePrimes(benchmark::State& state) {
  BlockTables tables(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(list_base_primes(tables.work.view, tables.base.view));
  }
}
BENCHMARK(BM_BasePrimes);

void BM_BlockZero(benchmark::State& state) {
  BlockTables tables(0);
  for (auto _ : state) {
    list_base_primes(tables.work.view, tables.base.view);
    sieve_block_zero(tables.sieve.view, tables.base.view, tables.bits);
    benchmark::DoNotOptimize(tables.sieve.storage.data());
  }
}
BENCHMARK(BM_BlockZero)->Unit(benchmark::kMicrosecond);

void BM_Block(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  BlockTables tables(block);
  for (auto _ : state) {
    list_base_primes(tables.work.view, tables.base.view);
    sieve_block(tables.sieve.view, tables.start_offsets.view, tables.base.view, tables.bits, block);
    benchmark::DoNotOptimize(tables.sieve.storage.data());
  }
}
BENCHMARK(BM_Block)->Arg(1)->Arg(1023)->Arg(2047)->Unit(benchmark::kMicrosecond);

// A block's sieving alone with other segment sizes, for choosing them: the block and the
// words of a segment. A larger segment stands for a smaller cache beside it.
void BM_BlockSizes(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  BlockTables tables(block);
  for (auto _ : state) {
    sieve_block_sized(tables.sieve.view, tables.start_offsets.view, tables.base.view, tables.bits,
                      block, static_cast<int32_t>(state.range(1)));
    benchmark::DoNotOptimize(tables.sieve.storage.data());
  }
}
BENCHMARK(BM_BlockSizes)
    ->ArgsProduct({{1, 1023, 2047}, {512, 1024, 2048, 4096, 8192, 16384}})
    ->Unit(benchmark::kMicrosecond);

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

// A block-sized report's lines through the 128-byte buffer.
void BM_BufferedWriter(benchmark::State& state) {
  const std::string name = scratch_file("kalmiro-bench-writer.txt");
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

// The lines of a block's primes straight from its entries and bits, as the report writes
// them, into the same kind of file: beside BM_BufferedWriter, the cost of finding the
// survivors and making their text.
void BM_NumberLines(benchmark::State& state) {
  BlockTables tables(static_cast<int32_t>(state.range(0)));
  const std::string name = scratch_file("kalmiro-bench-lines.txt");
  for (auto _ : state) {
    OutputFile output;
    create_output_file(output, name.c_str());
    write_number_lines(output, tables.sieve.storage.data(), kBlockEntries,
                       tables.bit_storage.data());
    close_output_file(output);
  }
  std::remove(name.c_str());
}
BENCHMARK(BM_NumberLines)->Arg(1)->Arg(2047)->Unit(benchmark::kMicrosecond);

// The count of a block's survivors from its bits after the timer has stopped.
void BM_SurvivorCount(benchmark::State& state) {
  BlockTables tables(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(survivor_count(tables.bit_storage.data(), kBlockEntries));
  }
}
BENCHMARK(BM_SurvivorCount)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
