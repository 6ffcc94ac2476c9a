#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` into a temporary prefix installs exactly the program, its man page, its
# users' README and its licence; the installed program writes a block and the help file, the
# README's examples run as written with the program on PATH, `man -l` renders the installed
# page, and the uninstall target removes every installed file.
set -euo pipefail
export LC_ALL=C
build=$1
# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"
# shellcheck source=tests/report_header.sh
. "$(dirname "$0")/report_header.sh"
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
  check_count_line "$work/block1.txt" 73586 || fail "block 1: wrong count line"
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

# The installed README's examples, as a user types them in a shell with the program on PATH, in
# one directory and in the README's order. Each must stand in the README as written (with a
# comment after it or none), exit with status 0, and give what the README says.
readme=$prefix/share/doc/kalmiro/README.md
bash "$(dirname "$0")/readme_check.sh" user "$readme" || fail "the installed README"
examples=$work/examples
mkdir "$examples"
example() {
  local command=$1
  COMMAND=$command awk '{ sub(/ +# .*$/, "") } $0 == "    " ENVIRON["COMMAND"] { found = 1 }
                        END { exit !found }' "$readme" ||
    fail "the installed README lacks the example: $command"
  (cd "$examples" && PATH=$prefix/bin:$PATH bash -c "$command" >"$work/example.out" \
    2>"$work/example.err") ||
    fail "the README's example failed: $command: $(cat "$work/example.err")"
}
output() { tr '\n' ' ' <"$work/example.out"; }
example 'kalmiro /test16'
check_count_line "$examples/kalmiro.log" 6541 || fail "kalmiro /test16: wrong count line"
example 'kalmiro 2047 last.txt'
[ "$(tail -n 1 "$examples/last.txt")" = $'2147483647\r' ] || fail "last.txt does not end in 2^31 - 1"
example 'kalmiro /test20 "my primes.txt"'
check_count_line "$examples/my primes.txt" 82024 || fail "my primes.txt: wrong count line"
example "kalmiro '\$7ff'"
check_count_line "$examples/kalmiro.log" 48794 || fail "kalmiro '\$7ff': wrong count line"
# The report goes after what the file held: written through the shell's descriptor, which
# appends, not into the file opened anew and emptied.
printf 'kept\n' >"$examples/all.txt"
example 'kalmiro 1 /dev/stdout >> all.txt'
[ "$(head -n 1 "$examples/all.txt")" = kept ] || fail "all.txt lost the line it held"
tail -n +2 "$examples/all.txt" >"$work/appended.txt"
check_count_line "$work/appended.txt" 73586 || fail "all.txt: no report of block 1 after its line"
[ "$(wc -l <"$examples/all.txt")" -eq 73590 ] || fail "all.txt: not 1 + 73586 + 3 lines"
example 'kalmiro 1 block1.txt'
example "tr -d '\\r' <block1.txt | grep -c '^1048583\$'"
[ "$(output)" = '1 ' ] || fail "grep after tr finds 1048583 not once but $(output)"
sum="awk '/^\\/\\/  Count  :/ { n += \$4 } END { print n }' block*.txt"
example "$sum"
[ "$(output)" = '73586 ' ] || fail "the awk sum of block1.txt's count line is $(output)"
# A name that holds a line feed makes line 1 span two lines: the sum still finds the count.
mkdir "$work/spanning"
(cd "$work/spanning" && "$prefix/bin/kalmiro" 1 $'block\n1.txt') ||
  fail "kalmiro 1 with a line feed in the name failed"
[ "$(cat "$work/spanning"/block* | wc -l)" -eq 73590 ] ||
  fail "line 1 of a report named with a line feed is not two lines"
[ "$(cd "$work/spanning" && bash -c "$sum")" = 73586 ] ||
  fail "the awk sum misses the count line after a line 1 of two lines"
# The first five primes of block 1, from a separate primality test.
example "kalmiro 1 /dev/stdout | tr -d '\\r' | sed -n '4,8p'"
[ "$(output)" = '1048583 1048589 1048601 1048609 1048613 ' ] ||
  fail "the first five primes of block 1 are not $(output)"
example 'kalmiro 5 block5.txt || echo "block 5 failed" >&2'
[ ! -s "$work/example.err" ] || fail "kalmiro 5 block5.txt: $(cat "$work/example.err")"
# The check that also catches a word that is no range: quiet for block 5, and for a word that
# writes the help file instead, and leaves an old file of the name alone, it says so.
check='rm -f block5.txt; kalmiro 5 block5.txt && [ -f block5.txt ] || echo "block 5 failed" >&2'
example "$check"
[ ! -s "$work/example.err" ] || fail "the check of block 5: $(cat "$work/example.err")"
[ "$(head -n 1 "$examples/block5.txt")" = $'//  kalmiro 5 block5.txt\r' ] ||
  fail "the check of block 5 wrote no report of block 5"
for word in 2048 12abc "'5 '" -1 "'\$800'"; do
  printf 'old\n' >"$examples/block5.txt"
  rm -f "$examples/kalmiro.txt"
  (cd "$examples" && PATH=$prefix/bin:$PATH bash -c "${check//kalmiro 5/kalmiro $word}" \
    2>"$work/example.err") || fail "the check with the word $word failed to run"
  [ "$(cat "$work/example.err")" = "block 5 failed" ] ||
    fail "the check with the word $word says \"$(cat "$work/example.err")\", not that it failed"
  [ -f "$examples/kalmiro.txt" ] || fail "kalmiro $word wrote no help file"
done
# The same in the README's words for 2048: the file of that name was never written.
(cd "$examples" && PATH=$prefix/bin:$PATH bash -c "${check//5/2048}" 2>"$work/example.err") ||
  fail "the check with 2048 failed to run"
[ "$(cat "$work/example.err")" = "block 2048 failed" ] ||
  fail "the check with 2048 says \"$(cat "$work/example.err")\""
[ ! -e "$examples/block2048.txt" ] || fail "kalmiro 2048 block2048.txt wrote block2048.txt"

# Runs at once: each into its own file, joined in order, and each under flock(1) through the
# shell's one descriptor, whose reports follow one another whole in some order. Every report
# but for line 1 is the one of its block written alone.
example 'seq 1 4 | xargs -P 4 -I{} kalmiro {} part{}.txt'
example 'cat part1.txt part2.txt part3.txt part4.txt > joined.txt'
example 'seq 1 4 | xargs -P 4 -I{} flock all4.txt kalmiro {} /dev/stdout >> all4.txt'
(cd "$examples" && cat part1.txt part2.txt part3.txt part4.txt | cmp -s - joined.txt) ||
  fail "joined.txt is not the four parts in order"
for block in 1 2 3 4; do
  "$prefix/bin/kalmiro" "$block" /dev/stdout >"$work/alone$block.txt" ||
    fail "kalmiro $block /dev/stdout failed"
  cmp -s <(masked_time "$examples/part$block.txt" | tail -n +2) \
    <(masked_time "$work/alone$block.txt" | tail -n +2) || fail "part$block.txt is not block $block"
done
# all4.txt cut before each line 1: four reports, each the whole one of its block.
awk -v dir="$work" '/^\/\/  kalmiro / { n++ } { print > (dir "/flocked" n ".txt") }' \
  "$examples/all4.txt"
[ "$(grep -c '^//  kalmiro ' "$examples/all4.txt")" -eq 4 ] || fail "all4.txt holds no four reports"
for part in 1 2 3 4; do
  block=$(sed -n '1s/^\/\/  kalmiro \([0-9]*\) .*/\1/p' "$work/flocked$part.txt")
  [ "$(head -n 1 "$work/flocked$part.txt")" = "//  kalmiro $block /dev/stdout"$'\r' ] ||
    fail "all4.txt: report $part has line 1 $(head -n 1 "$work/flocked$part.txt" | cat -A)"
  cmp -s <(masked_time "$work/flocked$part.txt" | tail -n +2) \
    <(masked_time "$work/alone$block.txt" | tail -n +2) ||
    fail "all4.txt: report $part is not the whole report of block $block"
done
rm -f "$examples/kalmiro.txt"
example "kalmiro '?'"
[ "$(wc -l <"$examples/kalmiro.txt")" -eq 43 ] || fail "kalmiro '?' wrote no help file"
# What the README warns of: unquoted, "?" is the name of a one-letter file.
mkdir "$work/glob" && touch "$work/glob/7"
(cd "$work/glob" && PATH=$prefix/bin:$PATH bash -c 'kalmiro ?') || fail "kalmiro ? failed"
if [ ! -f "$work/glob/kalmiro.log" ] || [ -e "$work/glob/kalmiro.txt" ]; then
  fail "kalmiro ? beside a file named 7 did not run block 7"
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
