#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` into a temporary prefix installs exactly the program, its man page, its
# README and its licence; the installed program writes a block and the help file, `man -l`
# renders the installed page, and the uninstall target removes every installed file.
set -euo pipefail
export LC_ALL=C
build=$1
# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'keep_or_remove "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/kalmiro
share/doc/kalmiro/LICENSE
share/doc/kalmiro/README.md
share/man/man1/kalmiro.1"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$installed") || true)"
[ -x "$prefix/bin/kalmiro" ] || fail "bin/kalmiro is not executable"

# Block 1, 2^20 to 2^21 - 1: pi(2^21) - pi(2^20) = 155611 - 82025 primes, from 2^20 + 7 to
# 2^21 - 9.
(cd "$work" && "$prefix/bin/kalmiro" 1 block1.txt) || fail "kalmiro 1 block1.txt failed"
if [ -f "$work/block1.txt" ]; then
  [ "$(sed -n 2p "$work/block1.txt")" = $'//  Count  :  73586\r' ] ||
    fail "block 1: wrong count line: $(sed -n 2p "$work/block1.txt" | od -c | head -n 2)"
  [ "$(wc -l <"$work/block1.txt")" -eq 73589 ] || fail "block 1: not 73586 + 3 lines"
  [ "$(sed -n 4p "$work/block1.txt")" = $'1048583\r' ] || fail "block 1: wrong first prime"
  [ "$(tail -n 1 "$work/block1.txt")" = $'2097143\r' ] || fail "block 1: wrong last prime"
else
  fail "kalmiro 1 block1.txt wrote no block1.txt"
fi

# Without arguments: the help file of 43 lines, the first of which names the program.
(cd "$work" && "$prefix/bin/kalmiro") || fail "kalmiro without arguments failed"
if [ -f "$work/kalmiro.txt" ]; then
  [ "$(wc -l <"$work/kalmiro.txt")" -eq 43 ] || fail "the help file does not have 43 lines"
  head -n 1 "$work/kalmiro.txt" | grep -q '^Kalmiro\.exe - ' || fail "the help file's first line"
else
  fail "kalmiro without arguments wrote no kalmiro.txt"
fi

# The installed page, through man-db with groff's warnings on, as a user would read it.
page=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/kalmiro.1" 2>"$work/man.err") ||
  fail "man -l failed: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man -l warned: $(cat "$work/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES DIAGNOSTICS \
               NOTES; do
  grep -qx "$heading" <<<"$page" || fail "the rendered page has no $heading"
done
grep -Eq '^ +kalmiro +- +write +the +primes' <<<"$page" || fail "the rendered page has no NAME line"

cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed"
left=$(cd "$prefix" && find . ! -type d)
[ -z "$left" ] || fail "uninstall left: $left"
exit_with_failures
