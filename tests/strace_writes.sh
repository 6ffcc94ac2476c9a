#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The write() calls that strace logged (strace -f -e trace=write -o LOG) to descriptors other
# than standard error, one a line: "DESCRIPTOR REQUESTED WRITTEN". A call that failed, or that
# strace split over two lines, gives none, so that a caller counting the calls sees it. The one
# reader of strace's write lines, for the tests and the bench scripts alike.
#   bash tests/strace_writes.sh LOG...
set -euo pipefail
# "[PID ]write(FD, DATA, REQUESTED) = WRITTEN"; the greedy DATA leaves the last two numbers.
sed -En 's/^([0-9]+ +)?write\(([0-9]+), .*, ([0-9]+)\) += ([0-9]+)$/\2 \3 \4/p' "$@" |
  awk '$1 != 2'
