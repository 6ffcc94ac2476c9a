#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version of `project(kalmiro VERSION ...)` in CMakeLists.txt is the one that every other
# place names: each "Kalmiro X.Y.Z", "kalmiro-X.Y.Z" and "kalmiro_X.Y.Z" of the documents, and
# the latest entry of each changelog and of NEWS.
#   tests/version_check.sh check SOURCES  the places of SOURCES against its version
#   tests/version_check.sh bump SOURCES   in copies of the places: with the version bumped in
#                                         CMakeLists.txt alone, the check fails and names each
#                                         place; with every place bumped, it passes
set -euo pipefail
export LC_ALL=C
mode=$1
sources=$(cd "$2" && pwd)
# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

# FILE WHICH: every version the file names (all), at least one (some), or its first only
# (first: a changelog's or NEWS's latest entry; older ones name older versions).
places='README.md some
doc/kalmiro.1 some
doc/development.md all
doc/windows.md all
doc/windows-readme.txt all
doc/changelog first
packaging/debian/changelog first
NEWS first'
named_version='[Kk]almiro[ _(-]+[0-9]+\.[0-9]+\.[0-9]+'
read -r -d '' -a files < <(cut -d' ' -f1 <<<"$places") || true

project_version() {
  sed -n 's/^project(kalmiro VERSION \([0-9]*\.[0-9]*\.[0-9]*\)$/\1/p' "$1/CMakeLists.txt"
}

# check TREE: prints each place whose version is not the project's; fails if there is one.
check() {
  local tree=$1 version file which found stale=0
  version=$(project_version "$tree")
  [ -n "$version" ] || { echo "no project(kalmiro VERSION X.Y.Z) in $tree/CMakeLists.txt"; return 1; }
  while read -r file which; do
    found=$(grep -oE "$named_version" "$tree/$file" | grep -oE '[0-9]+\.[0-9]+\.[0-9]+$' || true)
    [ "$which" != first ] || found=$(head -n 1 <<<"$found")
    if [ "$which" != all ] && [ -z "$found" ]; then
      echo "$file: names no version, the project's is $version"
      stale=1
    elif [ -n "$(grep -vxF "$version" <<<"$found" | grep . || true)" ]; then
      echo "$file: names $(grep -vxF "$version" <<<"$found" | sort -u | paste -sd, | sed 's/,/, /g'), the project's is $version"
      stale=1
    fi
  done <<<"$places"
  return $stale
}

case $mode in
  check)
    check "$sources" >&2 || fail "a place does not name the version of CMakeLists.txt"
    ;;
  bump)
    work=$(mktemp -d "${TMPDIR:-/tmp}/version_check.XXXXXX")
    trap 'keep_or_remove "$work"' EXIT
    version=$(project_version "$sources")
    # The next patch release.
    bumped=${version%.*}.$((${version##*.} + 1))
    for copy in alone everywhere; do
      mkdir -p "$work/$copy"
      (cd "$sources" && tar -cf - CMakeLists.txt "${files[@]}") |
        tar -C "$work/$copy" -xf -
    done
    sed -i "s/^project(kalmiro VERSION $version\$/project(kalmiro VERSION $bumped/" \
      "$work/alone/CMakeLists.txt"
    [ "$(project_version "$work/alone")" = "$bumped" ] || fail "could not bump the version"
    if check "$work/alone" >"$work/alone.out"; then
      fail "with the version bumped in CMakeLists.txt alone, the check passed"
    fi
    # Each place that names a version (doc/windows-readme.txt has the build fill it in).
    for file in "${files[@]}"; do
      if grep -qE "$named_version" "$sources/$file" && ! grep -q "^$file: " "$work/alone.out"; then
        fail "with the version bumped in CMakeLists.txt alone, $file was not named"
      fi
    done
    (cd "$work/everywhere" && sed -i -E \
      "s/(^|[^0-9.])${version//./\\.}([^0-9]|\$)/\\1$bumped\\2/g" CMakeLists.txt "${files[@]}")
    check "$work/everywhere" >&2 || fail "with every place bumped, the check failed"
    ;;
  *)
    echo "usage: $0 check|bump SOURCES" >&2
    exit 2
    ;;
esac
exit_with_failures
