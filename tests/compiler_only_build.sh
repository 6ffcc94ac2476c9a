#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a distribution's build does first, with nothing but CMake, Ninja and the compiler on
# PATH: a plain configure (GoogleTest hidden as well), a build, an install into a scratch
# prefix, and the installed program run. The configure must say in one line that it builds
# the program without its tests.
set -euo pipefail
# shellcheck source=tests/report_header.sh
. "$(dirname "$0")/report_header.sh"
sources=$(cd "${1:-.}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PATH of the compiler and its binutils, CMake, Ninja and gzip, which every Debian system has:
# no git, no package tools, no wine, no cross compiler.
mkdir "$work/bin"
for tool in cmake ninja c++ g++ as ld ar ranlib objcopy strip gzip; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
only_tools() { PATH=$work/bin "$@"; }

only_tools cmake -S "$sources" -B "$work/build" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
grep -qx -- '-- Kalmiro: GoogleTest not found, building the program without its tests' \
  "$work/configure.log" || { cat "$work/configure.log" >&2; echo "no line says so" >&2; exit 1; }
only_tools cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
only_tools cmake --install "$work/build" --prefix "$work/prefix" >/dev/null

mkdir "$work/run"
(cd "$work/run" && only_tools "$work/prefix/bin/kalmiro" /test16 r.txt)
if ! check_count_line "$work/run/r.txt" 6541; then
  echo "the installed program wrote a wrong count line" >&2
  exit 1
fi
echo "compiler-only build: configured, built, installed and ran $work/prefix/bin/kalmiro"
