# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the check scripts: what they know of a report's header lines. masked_time FILE
# writes the report with the digits of its time line ("//  Time   :  " and a field of eight)
# masked, since runs measure different times, as masked_time of tests/report_check.hpp does for
# the GoogleTest cases; check_count_line FILE COUNT checks that line 2 is exactly
# "//  Count  :  COUNT" with its CR, and says what it found on standard error when not.
masked_time() {
  sed '/^\/\/  Time/s/[0-9]/#/g' "$1"
}
check_count_line() {
  local found
  found=$(sed -n 2p "$1")
  [ "$found" = "//  Count  :  $2"$'\r' ] && return 0
  echo "$1: line 2 is not the count line of $2 primes: $(printf %q "$found")" >&2
  return 1
}
