#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The time stamp of a build outside a git checkout: cmake/changelog_epoch.cmake reads the date of
# a changelog's latest entry as GNU date reads it, for a table of dates (leap days, the turns of
# centuries, zones east and west), and a build from a copy of the tree without .git names no
# commit in BUILDINFO.txt and takes the date of doc/changelog's latest entry.
#   tests/changelog_epoch_check.sh SOURCES BUILD
set -euo pipefail
sources=$(cd "$1" && pwd)
work=$(mktemp -d "$2/changelog_epoch_check.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

epoch_of() { cmake -DCHANGELOG="$1" -P "$sources/cmake/changelog_epoch.cmake" 2>&1; }

# Two entries, so that the latest one must be the one read.
entries() {  # entries LATEST_DATE OLDER_DATE
  printf 'kalmiro (2) unstable; urgency=medium\n\n  * The later one.\n\n -- A Developer <a@example.invalid>  %s\n\n' "$1"
  printf 'kalmiro (1) unstable; urgency=medium\n\n  * The first one.\n\n -- A Developer <a@example.invalid>  %s\n' "$2"
}
while IFS= read -r date; do
  entries "$date" 'Thu, 01 Jan 1970 00:00:00 +0000' >"$work/changelog"
  got=$(epoch_of "$work/changelog")
  [ "$got" = "$(date -d "$date" +%s)" ] ||
    fail "the changelog date '$date' gives $got, GNU date $(date -d "$date" +%s)"
done <<'DATES'
Thu, 01 Jan 1970 00:00:00 +0000
Tue, 22 Dec 2026 06:00:00 +0000
Tue, 29 Feb 2000 23:59:59 -0830
Thu, 01 Mar 2001 00:00:00 +0000
Mon, 01 Mar 2100 00:00:00 +1345
Tue, 28 Feb 2100 12:34:56 -1200
Sun, 31 Dec 1989 23:00:00 -0100
Sat, 1 Jan 2000 00:59:59 +0100
Wed, 31 Jan 2024 08:09:07 +0530
Fri, 16 Aug 2024 10:00:00 +0200
DATES

# An entry without its trailer, or with a date in another form, is an error, not a guess.
printf 'kalmiro (1) unstable; urgency=medium\n\n  * No trailer.\n' >"$work/changelog"
if epoch_of "$work/changelog" >"$work/out"; then
  fail "a changelog without a trailer line gave $(cat "$work/out")"
fi
entries '2026-12-22 06:00:00' 'Thu, 01 Jan 1970 00:00:00 +0000' >"$work/changelog"
if epoch_of "$work/changelog" >"$work/out"; then
  fail "a trailer with a date in another form gave $(cat "$work/out")"
fi

# The tree as it is, with no git history: what a release tarball holds.
mkdir "$work/tree"
if git -C "$sources" rev-parse --git-dir >/dev/null 2>&1; then
  # The files git tracks and the new ones it does not ignore, but for those deleted.
  git -C "$sources" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [ ! -e "$sources/$file" ] || printf '%s\0' "$file"
    done | tar -C "$sources" --null -T - -c | tar -C "$work/tree" -x
else
  tar -C "$sources" --exclude=./build -c . | tar -C "$work/tree" -x
fi
if ! { cmake -S "$work/tree" -B "$work/build" -G Ninja -DKALMIRO_TESTS=OFF &&
  cmake --build "$work/build" --target kalmiro_buildinfo; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  fail "the build outside a git checkout failed"
else
  trailer=$(grep -m 1 '^ -- ' "$sources/doc/changelog")
  expected=$(date -d "${trailer##*>  }" +%s)
  buildinfo=$work/build/BUILDINFO.txt
  grep -qx 'Commit: none (not built from a git checkout)' "$buildinfo" ||
    fail "BUILDINFO.txt outside a git checkout: $(grep '^Commit' "$buildinfo")"
  grep -q "^SOURCE_DATE_EPOCH: $expected " "$buildinfo" ||
    fail "the time stamp outside git is not doc/changelog's $expected: $(grep '^SOURCE' "$buildinfo")"
  grep -qx "set(ENV{SOURCE_DATE_EPOCH} \"$expected\")" "$work/build/CPackEnvironment.cmake" ||
    fail "CPack does not pack with doc/changelog's time $expected"
fi
exit_with_failures
