// SPDX-License-Identifier: MIT
// Miller-Rabin with the bases 2, 7 and 61, which decide every n below 4759123141.
#include "prime_oracle.hpp"

#include <initializer_list>

namespace {

// Small primes are divided out first, then each witness is raised to the odd part of n - 1 and
// squared onwards. Moduli are 32-bit, so products of two residues fit in 64 bits.
uint64_t power_mod(uint64_t base, uint64_t exponent, uint64_t modulus) {
  uint64_t result = 1;
  base %= modulus;
  while (exponent > 0) {
    if (exponent & 1) {
      result = result * base % modulus;
    }
    base = base * base % modulus;
    exponent >>= 1;
  }
  return result;
}

bool passes_round(uint32_t n, uint64_t witness, uint64_t odd_part, int twos) {
  uint64_t x = power_mod(witness, odd_part, n);
  if (x == 1 || x == n - 1) {
    return true;
  }
  // At most twos - 1 squarings: a prime n reaches n - 1 by the exponent (n - 1) / 2.
  for (int i = 1; i < twos; ++i) {
    x = x * x % n;
    if (x == n - 1) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_prime(uint32_t n) {
  if (n < 2) {
    return false;
  }
  // This also settles 7 and 61, which as their own witness would give 0 and fail.
  for (const uint32_t small : {2u, 3u, 5u, 7u, 11u, 13u, 61u}) {
    if (n % small == 0) {
      return n == small;
    }
  }
  // For 97, 96 gives odd_part 3 and twos 5.
  uint64_t odd_part = n - 1;
  int twos = 0;
  while (odd_part % 2 == 0) {
    odd_part /= 2;
    ++twos;
  }
  for (const uint64_t witness : {2u, 7u, 61u}) {
    if (!passes_round(n, witness, odd_part, twos)) {
      return false;
    }
  }
  return true;
}

int64_t count_primes_between(uint32_t low, uint32_t high) {
  int64_t count = 0;
  // A 64-bit n can pass a high of 4294967295, where a 32-bit one would wrap and loop forever.
  for (uint64_t n = low; n <= high; ++n) {
    count += is_prime(static_cast<uint32_t>(n)) ? 1 : 0;
  }
  return count;
}
