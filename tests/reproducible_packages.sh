#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/make-release makes the same bytes whatever the builder: the committed HEAD of SOURCES
# is cloned twice, in full and at depth 1, into directories of different depths, and built
# once with umask 022 and TZ unset, once with umask 077 and TZ in another zone, at different
# times. Every release file of both builds (the source tarball, the .deb built by
# dpkg-buildpackage and its dbgsym package, BUILDINFO.txt and the zip) must have the same
# sha256. Then the steps of "Reproducing a release" in doc/development.md run as the file holds
# them, on the first build's packages, in a third clone: they must check out the commit that
# the packages name and rebuild both with the same bytes. The builds leave out the test suite
# (nocheck), which changes no byte of the packages: the test workflow runs it.
set -euo pipefail
sources=$(cd "${1:-.}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
export DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck

git clone -q "$sources" "$work/first"
git clone -q --depth 1 "file://$sources" "$work/a/deeper/second"

build() {
  local clone=$1
  if ! (cd "$clone" && tools/make-release >"$clone.log" 2>&1); then
    cat "$clone.log" >&2
    echo "tools/make-release failed in $clone" >&2
    exit 1
  fi
}
(umask 022 && unset TZ && build "$work/first")
(umask 077 && export TZ=Pacific/Chatham && build "$work/a/deeper/second")

status=0
for package in kalmiro-[0-9]*.tar.gz kalmiro_*.deb kalmiro-dbgsym_*.deb kalmiro_*.BUILDINFO.txt \
  kalmiro-*-win32.zip; do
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

# The steps, the indented block of the section that ends with the hash check.
steps=$(awk '/^## / { section = $0 } section == "## Reproducing a release" &&
  /^    / { block = block substr($0, 5) "\n"; next }
  block ~ /sha256sum --check/ { exit } { block = "" }
  END { if (block ~ /sha256sum --check/) printf "%s", block }' "$work/first/doc/development.md")
if [ -z "$steps" ]; then
  echo "doc/development.md has no steps for reproducing a release" >&2
  exit 1
fi
mkdir "$work/release"
cp "$work/first/build/package/"kalmiro_*.deb "$work/first/build/package/"kalmiro-*-win32.zip \
  "$work/first/build/package/"kalmiro-[0-9]*.tar.gz "$work/release"
if (cd "$work/release" && bash -euo pipefail -c "${steps//REPOSITORY/file://$sources}") \
  >"$work/release.log" 2>&1; then
  grep ': OK$' "$work/release.log"
else
  cat "$work/release.log" >&2
  echo "the steps of doc/development.md did not reproduce the packages" >&2
  status=1
fi
exit $status
