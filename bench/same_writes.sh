#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that two builds of kalmiro write the same bytes through the same write() calls: runs
# each under strace for a few ranges, into a file and into /dev/null (a character device, which
# gets a write per line), and compares the sizes of every write() and the files, whose line 3
# (the measured time) is masked. Installs nothing; needs strace.
#   bench/same_writes.sh OLD_KALMIRO NEW_KALMIRO
# An older build to compare with: git worktree add /tmp/old <commit> && cmake -S /tmp/old
# -B /tmp/old/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF && ninja -C
# /tmp/old/build kalmiro
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_KALMIRO NEW_KALMIRO" >&2
  exit 2
fi
tests=$(cd "$(dirname "$0")/../tests" && pwd)
# shellcheck source=tests/report_header.sh
. "$tests/report_header.sh"
old=$(realpath "$1")
new=$(realpath "$2")
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"

# The write() calls to descriptors other than standard error, one a line.
write_sizes() { bash "$tests/strace_writes.sh" "$1"; }

status=0
for word in /test16 /test20 0 1 2 1023 2024 2047 "?"; do
  for target in r.txt /dev/null; do
    for build in old new; do
      program=$old
      [ $build = new ] && program=$new
      # The same argv[0] for both, since line 1 copies the command line.
      # shellcheck disable=SC2016 # the inner bash expands its own arguments
      (cd "$work/$build" && strace -f -qq -e trace=write -e signal=none -o trace.txt \
        bash -c 'exec -a kalmiro "$0" "$@"' "$program" "$word" "$target")
    done
    label="$word into $target"
    if ! cmp -s <(write_sizes "$work/old/trace.txt") <(write_sizes "$work/new/trace.txt"); then
      echo "DIFFERENT write sizes: $label"
      status=1
    fi
    file=$target
    [ "$word" = "?" ] && file=kalmiro.txt
    if [ "$file" != /dev/null ] &&
      ! cmp -s <(masked_time "$work/old/$file") <(masked_time "$work/new/$file"); then
      echo "DIFFERENT bytes: $label"
      status=1
    fi
    [ $status -ne 0 ] || echo "same: $label ($(write_sizes "$work/new/trace.txt" | wc -l) writes)"
  done
done
exit $status
