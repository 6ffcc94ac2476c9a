#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the static program for s390x (big-endian) and aarch64 with Debian's cross
# compilers, runs each under qemu-user, and requires the same reports as the native build, but
# for line 1 (the command line) and the digits of the time. Everything it builds and writes
# stays in its own temporary directory.
#   tests/cross_check.sh            both architectures
#   tests/cross_check.sh s390x      one of them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(s390x aarch64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # build NAME [CMAKE_ARGUMENT...]
  local name=$1
  shift
  if ! { cmake -S "$root" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALMIRO_TESTS=OFF -DKALMIRO_WERROR=ON "$@" &&
    cmake --build "$work/$name" --target kalmiro; } >"$work/$name.log" 2>&1; then
    cat "$work/$name.log" >&2
    echo "cross check: the $name build failed" >&2
    exit 1
  fi
}

# The report with its command line dropped and the time's digits (and their padding) masked.
comparable() { sed -E -e '1d' -e '3s/ +[0-9]+([.,])[0-9]+/ #\1#/' "$1"; }

build native
status=0
for arch in "${architectures[@]}"; do
  compiler=$arch-linux-gnu-g++
  emulator=qemu-$arch-static
  for tool in "$compiler" "$emulator"; do
    command -v "$tool" >/dev/null || { echo "cross check: $tool is missing" >&2; exit 1; }
  done
  build "$arch" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$arch" \
    -DCMAKE_CXX_COMPILER="$compiler"
  file -b "$work/$arch/kalmiro" | grep -q 'statically linked' ||
    { echo "cross check: the $arch program is not linked statically" >&2; exit 1; }
  for word in /test16 /test20 1 1023 2047; do
    run=$work/run-$arch-${word//\//}
    mkdir -p "$run/native" "$run/$arch"
    (cd "$run/native" && "$work/native/kalmiro" "$word" r.txt)
    (cd "$run/$arch" && "$emulator" "$work/$arch/kalmiro" "$word" r.txt)
    if cmp -s <(comparable "$run/native/r.txt") <(comparable "$run/$arch/r.txt"); then
      echo "same: $word on $arch ($(sed -n 2p "$run/$arch/r.txt" | tr -d '\r'))"
    else
      echo "DIFFERENT: $word on $arch" >&2
      diff <(comparable "$run/native/r.txt") <(comparable "$run/$arch/r.txt") | head -5 >&2
      status=1
    fi
  done
done
exit $status
