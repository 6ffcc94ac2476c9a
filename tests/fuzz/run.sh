#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz target and runs it for a bounded time (default 60 s) from the seed corpus.
# Any finding fails the run and leaves its input as crash-* in the current directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The inputs that the run finds go to a directory of their own, which holds nothing else:
# libFuzzer reads every file in it as an input.
mkdir "$work/found"
if ! cmake --workflow --preset fuzz >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  echo "the fuzz target did not build" >&2
  exit 1
fi
if ! build/fuzz/tests/fuzz/command_line_fuzzer -max_total_time="$seconds" -max_len=512 \
  -print_final_stats=1 "$work/found" tests/fuzz/corpus >"$work/fuzz.log" 2>&1; then
  tail -n 40 "$work/fuzz.log"
  echo "fuzzing found a failure" >&2
  exit 1
fi
grep '^stat::' "$work/fuzz.log"
