#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What BUILDINFO.txt and the packages' time stamp take from the checkout, in builds of copies of
# the tree: cmake/changelog_epoch.cmake reads the date of a changelog's latest entry as GNU date
# reads it, for a table of dates (leap days, the turns of centuries, zones east and west); a
# copy without .git names no commit and takes the date of doc/changelog's latest entry; in a git
# repository the commit is named, a changed file adds its line and taking it out again drops it,
# and a new commit makes the next build take the new commit and its time.
#   tests/buildinfo_check.sh SOURCES BUILD
set -euo pipefail
sources=$(cd "$1" && pwd)
work=$(mktemp -d "$2/buildinfo_check.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

epoch_of() { cmake -DCHANGELOG="$1" -P "$sources/cmake/changelog_epoch.cmake" 2>&1; }

# Two entries, so that the latest one must be the one read.
entries() {  # entries LATEST_DATE OLDER_DATE
  local version=2 date
  for date in "$1" "$2"; do
    printf 'kalmiro (%s) unstable; urgency=medium\n\n  * An entry.\n\n' "$version"
    printf ' -- A Developer <a@example.invalid>  %s\n\n' "$date"
    version=1
  done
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
# Configures BUILD from TREE once, then builds BUILDINFO.txt; the configure runs again by itself
# when the build needs it.
buildinfo() {  # buildinfo TREE BUILD
  if ! { [ -f "$2/build.ninja" ] || cmake -S "$1" -B "$2" -G Ninja -DBUILD_TESTING=OFF; } \
    >"$2.log" 2>&1 || ! cmake --build "$2" --target kalmiro_buildinfo >>"$2.log" 2>&1; then
    cat "$2.log" >&2
    echo "buildinfo check: the build of $1 failed" >&2
    exit 1
  fi
}
# The time that BUILDINFO.txt gives and the one that CPack packs with must be TIME.
same_time() {  # same_time BUILD TIME WHAT
  grep -q "^SOURCE_DATE_EPOCH: $2 " "$1/BUILDINFO.txt" ||
    fail "BUILDINFO.txt does not give $3, $2: $(grep '^SOURCE' "$1/BUILDINFO.txt")"
  grep -qx "set(ENV{SOURCE_DATE_EPOCH} \"$2\")" "$1/CPackEnvironment.cmake" ||
    fail "CPack does not pack with $3, $2"
}

buildinfo "$work/tree" "$work/build"
trailer=$(grep -m 1 '^ -- ' "$sources/doc/changelog")
grep -qx 'Commit: none (not built from a git checkout)' "$work/build/BUILDINFO.txt" ||
  fail "BUILDINFO.txt outside a git checkout: $(grep '^Commit' "$work/build/BUILDINFO.txt")"
same_time "$work/build" "$(date -d "${trailer##*>  }" +%s)" "the date of doc/changelog's latest entry"

# The same tree as the one commit of a new repository, made at a time of its own.
git_in() { git -C "$work/repository" -c user.name=Kalmiro -c user.email=kalmiro@example.invalid "$@"; }
mv "$work/tree" "$work/repository"
git_in init -q
git_in add -A
GIT_COMMITTER_DATE='@2000000000 +0000' git_in commit -q -m 'The tree'
buildinfo "$work/repository" "$work/repository-build"
info=$work/repository-build/BUILDINFO.txt
grep -qx "Commit: $(git_in rev-parse HEAD)" "$info" ||
  fail "BUILDINFO.txt does not name the commit: $(grep '^Commit' "$info")"
! grep -q '^Not committed' "$info" || fail "BUILDINFO.txt of a clean checkout speaks of changes"
same_time "$work/repository-build" 2000000000 "the commit's time"

echo 'A line not committed.' >>"$work/repository/README.md"
buildinfo "$work/repository" "$work/repository-build"
grep -q '^Not committed: ' "$info" || fail "BUILDINFO.txt hides a changed file"
git_in checkout -q README.md
buildinfo "$work/repository" "$work/repository-build"
! grep -q '^Not committed' "$info" || fail "BUILDINFO.txt keeps a change that was taken out"

echo 'A line committed.' >>"$work/repository/README.md"
GIT_COMMITTER_DATE='@2000086400 +0000' git_in commit -q -a -m 'A change'
buildinfo "$work/repository" "$work/repository-build"
grep -qx "Commit: $(git_in rev-parse HEAD)" "$info" ||
  fail "after a new commit BUILDINFO.txt names $(grep '^Commit' "$info")"
same_time "$work/repository-build" 2000086400 "the new commit's time"
exit_with_failures
