#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package workflow makes the same bytes whatever the builder: the committed HEAD of SOURCES
# is cloned twice, in full and at depth 1, into directories of different depths, and built
# once with umask 022 and TZ unset, once with umask 077 and TZ in another zone, at different
# times. The .deb and the zip of both builds must have the same sha256.
set -euo pipefail
sources=$(cd "${1:-.}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

git clone -q "$sources" "$work/first"
git clone -q --depth 1 "file://$sources" "$work/a/deeper/second"

build() {
  local clone=$1
  if ! (cd "$clone" && cmake --workflow --preset package >"$clone.log" 2>&1); then
    cat "$clone.log" >&2
    echo "the package workflow failed in $clone" >&2
    exit 1
  fi
}
(umask 022 && unset TZ && build "$work/first")
(umask 077 && export TZ=Pacific/Chatham && build "$work/a/deeper/second")

status=0
for package in kalmiro_*.deb kalmiro-*-win32.zip; do
  # shellcheck disable=SC2086 # the pattern names one file
  first=$(cd "$work/first/build/package" && ls $package)
  second=$work/a/deeper/second/build/package/$first
  if [ ! -f "$second" ]; then
    echo "the second build made no $first" >&2
    status=1
    continue
  fi
  sums=$(cd "$work" && sha256sum "first/build/package/$first" "a/deeper/second/build/package/$first")
  echo "$sums"
  if [ "$(awk '{ print $1 }' <<<"$sums" | sort -u | wc -l)" -ne 1 ]; then
    echo "$first differs between the two builds" >&2
    status=1
  fi
done
exit $status
