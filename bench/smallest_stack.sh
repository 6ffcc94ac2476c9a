#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The smallest stack limit, in steps of 4 KiB, on which every run of a program passes: the help
# file, /test16, /test20, blocks 0, 1 and 2047 and a report into a missing folder, each ROUNDS
# times (the kernel starts the stack up to 8 KiB into it at random, so one run proves little),
# in an environment of LC_ALL=C alone (the environment is on the stack too). Prints each
# limit's failures, a run that ends with a signal or the wrong exit code.
#   bench/smallest_stack.sh PROGRAM [ROUNDS]       e.g. bench/smallest_stack.sh build/release/kalmiro 200
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PROGRAM [ROUNDS]" >&2
  exit 2
fi
program=$(realpath "$1")
rounds=${2:-100}
command -v prlimit >/dev/null || { echo "prlimit (util-linux) is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each run as its words, then the exit code it must end with.
runs=("|0" "?|0" "/test16 r.txt|0" "/test20 r.txt|0" "0 r.txt|0" "1 r.txt|0" "2047 r.txt|0"
  "1 missing/r.txt|1")
for kib in 4 8 12 16 20 24 32; do
  failures=0
  line=""
  for run in "${runs[@]}"; do
    read -r -a words <<<"${run%|*}"
    expected=${run#*|}
    failed=0
    for ((round = 0; round < rounds; round++)); do
      code=0
      # Not the subshell's last command, so that the subshell, whose standard error is the
      # file, reports a killed run rather than the script.
      (cd "$work" && env -i LC_ALL=C prlimit --stack=$((kib * 1024)) "$program" "${words[@]}" \
        >"$work/out"; exit $?) 2>"$work/err" || code=$?
      [ "$code" = "$expected" ] || failed=$((failed + 1))
    done
    failures=$((failures + failed))
    line+=" [${words[*]:-help}] $failed"
  done
  echo "$kib KiB: $failures of $((rounds * ${#runs[@]})) runs failed:$line"
  if [ $failures -eq 0 ]; then
    echo "smallest stack: $kib KiB"
    exit 0
  fi
done
echo "no limit up to 32 KiB passed" >&2
exit 1
