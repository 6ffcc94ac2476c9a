#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process comparison of kalmiro with its floor and with the tools a user might pick
# instead, measured side by side: every round runs every command once, in a fresh random
# order, and each command's time is divided by the floor's time for the same block in the same
# round, so that the machine's load drifts out of the ratios. Prints the median and the
# quartiles of those ratios; the work beyond writing the bytes (each command's time minus, in
# the same round, the time of a floor that writes that command's own output bytes through that
# command's own write sizes, taken from one strace of it); the cost of one 128-byte and one
# 4 KiB write; the peak resident memory; and the serial sweep of all blocks.
# Installs nothing: primesieve and /usr/games/primes are compared when present, the work
# table needs strace. Everything it writes stays in its own temporary directory.
#   bench/compare.sh            block 1 and block 2047, then the full sweep
#   bench/compare.sh --quick    without the full sweep
# ROUNDS (at least 41, default 41) and RSS_RUNS (default 7) change the repetitions; RANGES
# the range words compared (default "1 2047"; /test16, /test20, the blocks 0 to 2047, and "?",
# the help file, named "help" in the tables, which only the floor of its own bytes is compared
# with). The peers take "LOW HIGH": primesieve as "LOW HIGH -p" (given after the range, -p
# prints the primes; "primesieve -p LOW HIGH" would read the range otherwise), BSD primes as
# "LOW HIGH+1", its end being exclusive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kalmiro=${KALMIRO:-$root/build/bench/kalmiro}
floor=${FLOOR:-$root/build/bench/bench/floor_writer}
robin=${ROUND_ROBIN:-$root/build/bench/bench/round_robin}
write_cost=${WRITE_COST:-$root/build/bench/bench/write_cost}
rounds=${ROUNDS:-41}
rss_runs=${RSS_RUNS:-7}
ranges=${RANGES:-1 2047}
for program in "$kalmiro" "$floor" "$robin" "$write_cost"; do
  if [ ! -x "$program" ]; then
    echo "build first: cmake --workflow --preset bench ($program is missing)" >&2
    exit 1
  fi
done
if [ "$rounds" -lt 41 ]; then
  echo "ROUNDS must be at least 41" >&2
  exit 1
fi
# The numbers a range word covers, "LOW HIGH", as the peers take them: /test16, /test20 and
# block 0 start at 3, as the reports do; the help file has none ("-").
numbers_of() {
  case $1 in
    /test16) echo 3 65535 ;;
    /test20 | 0) echo 3 1048575 ;;
    "?") echo - - ;;
    *)
      if ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -gt 2047 ]; then
        echo "RANGES: $1 is none of /test16, /test20, ? and the blocks from 0 to 2047" >&2
        exit 1
      fi
      echo $(($1 << 20)) $((($1 << 20) + (1 << 20) - 1))
      ;;
  esac
}
# The name of a range in the tables and files: its word without the slash, "help" for "?".
name_of() {
  if [ "$1" = "?" ]; then echo help; else echo "${1#/}"; fi
}
# Globbing off, so that the word "?" stays itself wherever the ranges are split.
set -f
for word in $ranges; do numbers_of "$word" >/dev/null; done
names=$(for word in $ranges; do name_of "$word"; done | sort)
if [ -n "$(uniq -d <<<"$names")" ]; then
  echo "RANGES: a range is named twice: $(uniq -d <<<"$names" | xargs)" >&2
  exit 1
fi
kalmiro=$(realpath "$kalmiro")
floor=$(realpath "$floor")
primesieve=$(command -v primesieve || true)
bsd_primes=/usr/games/primes
[ -x "$bsd_primes" ] || bsd_primes=

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The primes of a report, one a line without CR, for checking the peers' output.
primes_of() { tail -n +4 "$1" | tr -d '\r'; }

: >commands.txt
strace=$(command -v strace || true)
# The sizes of the write() calls of a command to descriptors other than standard error, one a
# line, from one run under strace: "sizes FILE PROGRAM ARGUMENT...", standard output to OUT.
sizes_of() {
  local sizes=$1 out=$2
  shift 2
  strace -f -qq -e trace=write -e signal=none -o trace.txt "$@" >"$out"
  bash "$root/tests/strace_writes.sh" trace.txt | awk '{ print $3 }' >"$sizes"
  rm -f trace.txt
}
# One command of the table, and with strace also the floor of its own bytes and write sizes:
# "command NAME OUTPUT BYTES PROGRAM ARGUMENT...", where OUTPUT is the file its standard output
# goes to ("-" for none) and BYTES the file that holds what it writes.
command_and_floor() {
  local name=$1 output=$2 bytes=$3
  shift 3
  echo "$name|$output|$*" >>commands.txt
  [ -n "$strace" ] || return 0
  local key=${name// /_}
  sizes_of "sizes-$key.txt" "stdout-$key.txt" "$@"
  [ "$output" = - ] || bytes=stdout-$key.txt
  cp "$bytes" "bytes-$key.txt"
  # 128-byte writes are what the plain floor makes; any other sizes are replayed.
  if awk -v total="$(wc -c <"bytes-$key.txt")" '
       { if ($1 != 128 && NR * 128 < total) bad = 1; sum += $1 } END { exit bad || sum != total }' \
       "sizes-$key.txt"; then
    echo "bytes of $name|-|$floor bytes-$key.txt floor-$key.txt" >>commands.txt
  else
    echo "bytes of $name|-|$floor bytes-$key.txt floor-$key.txt sizes-$key.txt" >>commands.txt
  fi
}

for word in $ranges; do
  block=$(name_of "$word")
  read -r low high <<<"$(numbers_of "$word")"
  if [ "$word" = "?" ]; then
    # The help file goes to kalmiro.txt in the working directory, whatever the word.
    "$kalmiro" "?"
    mv kalmiro.txt "ref$block.txt"
    command_and_floor "kalmiro $block" - kalmiro.txt "$kalmiro" "?"
    {
      echo "floor $block|-|$floor ref$block.txt floor$block.txt"
      echo "kalmiro new file $block|!kalmiro.txt|$kalmiro ?"
      echo "floor new file $block|!floor-new$block.txt|$floor ref$block.txt floor-new$block.txt"
    } >>commands.txt
    continue
  fi
  "$kalmiro" "$word" "ref$block.txt"
  command_and_floor "kalmiro $block" - "out$block.txt" "$kalmiro" "$word" "out$block.txt"
  {
    echo "floor $block|-|$floor ref$block.txt floor$block.txt"
    # The same into a file that does not exist yet, which is what a first run meets.
    echo "kalmiro new file $block|!new$block.txt|$kalmiro $word new$block.txt"
    echo "floor new file $block|!floor-new$block.txt|$floor ref$block.txt floor-new$block.txt"
  } >>commands.txt
  if [ -n "$primesieve" ]; then
    command_and_floor "primesieve -p $block" "ps$block.txt" - "$primesieve" "$low" "$high" -p
    echo "primesieve -t1 count $block|-|$primesieve $low $high -t1" >>commands.txt
  fi
  if [ -n "$bsd_primes" ]; then
    command_and_floor "bsd primes $block" "bsd$block.txt" - "$bsd_primes" "$low" "$((high + 1))"
  fi
done

"$robin" "$rounds" commands.txt >times.txt

# The peers wrote the same primes (the check is outside the timing).
for word in $ranges; do
  [ "$word" != "?" ] || continue
  block=$(name_of "$word")
  primes_of "ref$block.txt" >want.txt
  [ -z "$primesieve" ] || cmp -s want.txt "ps$block.txt" || echo "primesieve's primes differ, block $block" >&2
  [ -z "$bsd_primes" ] || cmp -s want.txt "bsd$block.txt" || echo "BSD primes' primes differ, block $block" >&2
done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$rounds rounds, each command once a round in random order; ratio = the command's time / the floor's time for the same block in the same round"
echo "(\"new file\": the output file is removed before each run, for the command and its floor alike)"
printf '\n%-26s %10s %8s %8s %8s\n' "command" "median ms" "ratio" "Q1" "Q3"
# times.txt: ROUND NAME... BLOCK SECONDS. Ratios per round against that round's floor.
awk '
  { name = $2; for (i = 3; i < NF - 1; ++i) name = name " " $i; block = $(NF - 1)
    t[name " " block, $1] = $NF; names[name " " block] = block; rounds[$1] = 1 }
  END {
    for (n in names) {
      if (n ~ /^bytes of /) continue
      base = (n ~ / new file /) ? "floor new file " : "floor "
      m = 0
      for (r in rounds) {
        if (!((n, r) in t) || !((base names[n], r) in t)) {
          print "compare.sh: round " r " has no time for " n " or its floor" > "/dev/stderr"; exit 1
        }
        times[++m] = t[n, r]; ratios[m] = t[n, r] / t[base names[n], r]
      }
      print n "\t" quartiles(times, m, 1000) "\t" quartiles(ratios, m, 1)
    }
  }
  function quartiles(v, m, scale,   i, j, x) {
    for (i = 2; i <= m; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
    return sprintf("%.3f %.3f %.3f", at(v, m, 0.25) * scale, at(v, m, 0.5) * scale, at(v, m, 0.75) * scale)
  }
  function at(v, m, q,   h, l) { h = (m - 1) * q + 1; l = int(h); return v[l] + (h - l) * (v[l + 1] - v[l]) }
' times.txt >table.txt
sort -t$'\t' -k1,1 table.txt | awk -F'\t' '{
  split($2, t, " "); split($3, r, " ")
  printf "%-26s %10.2f %8.3f %8.3f %8.3f\n", $1, t[2], r[2], r[1], r[3] }'

set +f
if [ -n "$strace" ]; then
  echo
  echo "Work beyond writing the bytes, in microseconds: the command's time minus, in the same round,"
  echo "the time of the floor that writes the command's own output through its own write sizes"
  printf '\n%-26s %8s %8s %8s %8s %10s\n' "command" "writes" "work" "Q1" "Q3" "floor ms"
  awk '
    FNR == 1 { file++ }
    file == 1 { name = $2; for (i = 3; i < NF; ++i) name = name " " $i; t[name, $1] = $NF; names[name] = 1; rounds[$1] = 1; next }
    { writes[FILENAME] = FNR }
    END {
      for (n in names) {
        if (("bytes of " n) in names) {
          m = 0
          for (r in rounds) { work[++m] = (t[n, r] - t["bytes of " n, r]) * 1e6; floors[m] = t["bytes of " n, r] }
          key = n; gsub(/ /, "_", key)
          q = quartiles(work, m); f = quartiles(floors, m); split(q, w, " "); split(f, g, " ")
          printf "%s\t%d\t%.0f\t%.0f\t%.0f\t%.2f\n", n, writes["sizes-" key ".txt"], w[2], w[1], w[3], g[2] * 1000
        }
      }
    }
    function quartiles(v, m,   i, j, x) {
      for (i = 2; i <= m; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
      return sprintf("%.9f %.9f %.9f", at(v, m, 0.25), at(v, m, 0.5), at(v, m, 0.75))
    }
    function at(v, m, q,   h, l) { h = (m - 1) * q + 1; l = int(h); return v[l] + (h - l) * (v[l + 1] - v[l]) }
  ' times.txt sizes-*.txt | sort -t$'\t' -k1,1 | awk -F'\t' '{
    printf "%-26s %8d %8d %8d %8d %10.2f\n", $1, $2, $3, $4, $5, $6 }'
fi

echo
echo "The cost of one write() appending to a file here (microseconds, median and quartiles of 41 passes of 640 KiB):"
"$write_cost" 128 4096 | awk '{printf "  %5d bytes: %.3f (%.3f to %.3f)\n", $1, $3, $2, $4}'

echo
echo "Peak resident memory (/usr/bin/time -f %M, median of $rss_runs runs):"
for word in "?" /test16 /test20 0 1 1023 2047; do
  for _ in $(seq "$rss_runs"); do
    /usr/bin/time -f %M -o rss.txt -a "$kalmiro" "$word" out.txt
  done
  sort -n rss.txt | awk -v w="$word" '{v[NR] = $1} END {printf "  kalmiro %-8s %6d KiB\n", w, v[int((NR + 1) / 2)]}'
  rm -f rss.txt
done
for _ in $(seq "$rss_runs"); do /usr/bin/time -f %M -o rss.txt -a "$floor" ref1.txt out.txt; done
sort -n rss.txt | awk '{v[NR] = $1} END {printf "  floor 1          %6d KiB (its mapping of the report it copies included)\n", v[int((NR + 1) / 2)]}'
rm -f rss.txt

if [ "${1:-}" = --quick ]; then
  exit 0
fi

echo
echo "Serial sweep, blocks 0 to 2047, kalmiro and the floor over kalmiro's report alternately:"
"$robin" --sweep "$kalmiro" "$floor" >sweep-times.txt
awk '{k += $2; f += $3; s += $4} END {
  printf "  kalmiro %.2f s, floor %.2f s: ratio %.3f\n", k, f, k / f
  printf "  sum of the Time lines (the sieving alone): %.3f s, %.3f ms a block\n", s, s / NR * 1000 }' sweep-times.txt
if [ -n "$primesieve" ]; then
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$primesieve" 2147483647 -t1 >discarded-output.txt
    echo $(($(date +%s%N) - start)) >>ps.txt
  done
  sort -n ps.txt | awk -v s="$(awk '{s += $4} END {print s}' sweep-times.txt)" '{v[NR] = $1 / 1e9} END {
    m = v[3]; printf "  primesieve -t1 counting below 2^31 (median of 5): %.3f s; Time lines / primesieve: %.2fx\n", m, s / m }'
fi
