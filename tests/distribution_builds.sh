#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The native suite built as distributions build their packages, and run without the slow
# label: dynamically linked, with link-time optimisation, _FORTIFY_SOURCE=3 and the C++
# library's assertions, once with g++ (Ubuntu's flags) and once with clang (ThinLTO, linked by
# the system's ld through the LLVM plugin that Debian's clang depends on).
# Usage: tests/distribution_builds.sh [SOURCES] [gcc|clang]... (both by default)
set -euo pipefail
sources=$(cd "${1:-.}" && pwd)
shift || true
[ $# -gt 0 ] || set -- gcc clang
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=

for compiler in "$@"; do
  case $compiler in
    gcc)
      preset=native
      cxxflags='-O2 -flto=auto -ffat-lto-objects -fstack-protector-strong'
      cxxflags+=' -fstack-clash-protection -fcf-protection'
      cxxflags+=' -D_FORTIFY_SOURCE=3 -D_GLIBCXX_ASSERTIONS'
      ldflags='-Wl,-Bsymbolic-functions -flto=auto'
      ;;
    clang)
      preset=clang
      cxxflags='-O2 -flto=thin -D_FORTIFY_SOURCE=3 -D_GLIBCXX_ASSERTIONS'
      ldflags='-flto=thin'
      ;;
    *)
      echo "distribution_builds: no such build: $compiler (gcc or clang)" >&2
      exit 2
      ;;
  esac
  build=$work/$compiler
  started=$SECONDS
  echo "distribution_builds: $compiler: CXXFLAGS=$cxxflags LDFLAGS=$ldflags"
  (cd "$sources" && CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake --preset "$preset" -B "$build" \
    -DKALMIRO_STATIC=OFF -DCMAKE_BUILD_TYPE=None) >"$work/$compiler.log" 2>&1 ||
    { cat "$work/$compiler.log" >&2; exit 1; }
  cmake --build "$build" >>"$work/$compiler.log" 2>&1 || { cat "$work/$compiler.log" >&2; exit 1; }
  # Each build runs, so that one failure does not hide the other's.
  if ctest --test-dir "$build" -LE slow -j4 --output-on-failure; then
    echo "distribution_builds: $compiler passed in $((SECONDS - started)) s"
  else
    echo "distribution_builds: $compiler failed in $((SECONDS - started)) s" >&2
    failed="$failed $compiler"
  fi
done
if [ -n "$failed" ]; then
  echo "distribution_builds: the native suite failed in the builds of:$failed" >&2
  exit 1
fi
