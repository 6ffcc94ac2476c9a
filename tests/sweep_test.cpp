// SPDX-License-Identifier: MIT
// All 2048 blocks, one run each: their counts add up to the number of primes below 2^31.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

constexpr int kBlocks = 2048;
constexpr int64_t kPrimesBelow2To31 = 105097565;  // pi(2^31 - 1), the prime 2 included
constexpr size_t kHeaderLines = 3;

// The blocks list 105 million lines in all, too many to parse one by one in reasonable time:
// this checks the line ends, parses the header, and takes the list's first and last number.
std::string check_block(const std::string& text, uint32_t low, uint32_t high, int64_t& count) {
  int64_t lines = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') {
      return "a line end without CR";
    }
    ++lines;
  }
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
    return "text after the last line end";
  }
  // The header with the first prime parses as a small report of its own.
  size_t first_prime_end = 0;
  for (size_t line = 0; line <= kHeaderLines; ++line) {
    first_prime_end = text.find('\n', first_prime_end) + 1;
  }
  Report head;
  if (!parse_report(text.substr(0, first_prime_end), head) || head.primes.size() != 1) {
    return "malformed header";
  }
  count = head.count;
  if (lines - static_cast<int64_t>(kHeaderLines) != count) {
    return "the count line disagrees with the number of listed primes";
  }
  const size_t last_start = text.rfind('\n', text.size() - 3) + 1;
  const uint64_t last_prime = std::stoull(text.substr(last_start));
  if (head.primes.front() < low || last_prime > high || head.primes.front() > last_prime) {
    return "a prime outside the block";
  }
  return "";
}

// As many runs side by side as the processors that the process may use (taskset, a cgroup's
// cpuset), and no more than ctest counts the test for: its PROCESSORS property, which
// tests/CMakeLists.txt passes on as KALMIRO_TEST_PROCESSORS.
unsigned sweep_workers() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned workers = 1;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    workers = static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  }
  if (const char* declared = std::getenv("KALMIRO_TEST_PROCESSORS")) {
    workers = std::min(workers, static_cast<unsigned>(std::max(1, std::atoi(declared))));
  }
  return workers;
}

TEST(Sweep, AllBlocksTogetherHoldEveryPrimeBelow2To31) {
  std::vector<int64_t> counts(kBlocks, 0);
  std::vector<std::string> problems(kBlocks);
  std::atomic<int> next{0};
  // The first block that fails ends the sweep: a fault that makes every run hang then costs
  // one round of the runner's deadline, not 2048 of them.
  std::atomic<bool> failed{false};
  // Blocks are independent runs, so they run side by side.
  const unsigned workers = sweep_workers();
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (int block = next++; block < kBlocks && !failed; block = next++) {
        TemporaryDirectory directory;
        ProgramRun run;
        try {
          run = run_program({std::to_string(block), "b.txt"}, directory.path);
        } catch (const ProgramHung& hung) {
          problems[block] = hung.what();
          failed = true;
          continue;
        }
        if (run.exit_code != 0) {
          // Not empty even for a run that a signal ended in silence.
          problems[block] =
              "exit code " + std::to_string(run.exit_code) + ": " + run.standard_error;
        } else {
          const uint32_t low = static_cast<uint32_t>(block) << 20;
          const uint32_t high = low + (1u << 20) - 1;
          problems[block] =
              check_block(read_file(directory.file("b.txt")), low, high, counts[block]);
        }
        if (!problems[block].empty()) {
          failed = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  int64_t total = 1;  // the prime 2, which no block lists
  for (int block = 0; block < kBlocks; ++block) {
    EXPECT_EQ(problems[block], "") << "block " << block;
    total += counts[block];
  }
  if (!failed) {
    EXPECT_EQ(total, kPrimesBelow2To31);
  }
}

}  // namespace
