// SPDX-License-Identifier: MIT
// An independent primality test for the tests' expectations: deterministic Miller-Rabin for
// every 32-bit number, sharing nothing with the program's sieves.
#pragma once

#include <cstdint>

bool is_prime(uint32_t n);
// The number of primes p with low <= p <= high.
int64_t count_primes_between(uint32_t low, uint32_t high);
