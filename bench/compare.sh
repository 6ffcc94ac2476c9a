#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process comparison of kalmiro with its floor and with the tools a user might pick
# instead, measured side by side: every round runs every command once, in a fresh random
# order, and each command's time is divided by the floor's time for the same block in the same
# round, so that the machine's load drifts out of the ratios. Prints the median and the
# quartiles of those ratios, the peak resident memory, and the serial sweep of all blocks.
# Installs nothing: primesieve and /usr/games/primes are compared when present.
#   bench/compare.sh            block 1 and block 2047, then the full sweep
#   bench/compare.sh --quick    without the full sweep
# ROUNDS (at least 41, default 41) and RSS_RUNS (default 7) change the repetitions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kalmiro=${KALMIRO:-$root/build/bench/kalmiro}
floor=${FLOOR:-$root/build/bench/bench/floor_writer}
robin=${ROUND_ROBIN:-$root/build/bench/bench/round_robin}
rounds=${ROUNDS:-41}
rss_runs=${RSS_RUNS:-7}
for program in "$kalmiro" "$floor" "$robin"; do
  if [ ! -x "$program" ]; then
    echo "build first: cmake --workflow --preset bench ($program is missing)" >&2
    exit 1
  fi
done
if [ "$rounds" -lt 41 ]; then
  echo "ROUNDS must be at least 41" >&2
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
for block in 1 2047; do
  low=$((block << 20))
  high=$((low + (1 << 20) - 1))
  "$kalmiro" "$block" "ref$block.txt"
  echo "kalmiro $block|-|$kalmiro $block out$block.txt" >>commands.txt
  echo "floor $block|-|$floor ref$block.txt floor$block.txt" >>commands.txt
  if [ -n "$primesieve" ]; then
    echo "primesieve -p $block|ps$block.txt|$primesieve $low $high -p" >>commands.txt
    echo "primesieve -t1 count $block|-|$primesieve $low $high -t1" >>commands.txt
  fi
  if [ -n "$bsd_primes" ]; then
    echo "bsd primes $block|bsd$block.txt|$bsd_primes $low $((high + 1))" >>commands.txt
  fi
done

"$robin" "$rounds" commands.txt >times.txt

# The peers wrote the same primes (the check is outside the timing).
for block in 1 2047; do
  primes_of "ref$block.txt" >want.txt
  [ -z "$primesieve" ] || cmp -s want.txt "ps$block.txt" || echo "primesieve's primes differ, block $block" >&2
  [ -z "$bsd_primes" ] || cmp -s want.txt "bsd$block.txt" || echo "BSD primes' primes differ, block $block" >&2
done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$rounds rounds, each command once a round in random order; ratio = the command's time / the floor's time for the same block in the same round"
printf '\n%-26s %10s %8s %8s %8s\n' "command" "median ms" "ratio" "Q1" "Q3"
# times.txt: ROUND NAME... BLOCK SECONDS. Ratios per round against that round's floor.
awk '
  { name = $2; for (i = 3; i < NF - 1; ++i) name = name " " $i; block = $(NF - 1)
    t[name " " block, $1] = $NF; names[name " " block] = block; rounds[$1] = 1 }
  END {
    for (n in names) {
      m = 0
      for (r in rounds) { times[++m] = t[n, r]; ratios[m] = t[n, r] / t["floor " names[n], r] }
      print n "\t" quartiles(times, m, 1000) "\t" quartiles(ratios, m, 1)
    }
  }
  function quartiles(v, m, scale,   i, j, x) {
    for (i = 2; i <= m; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
    return sprintf("%.3f %.3f %.3f", at(v, m, 0.25) * scale, at(v, m, 0.5) * scale, at(v, m, 0.75) * scale)
  }
  function at(v, m, q,   h, l) { h = (m - 1) * q + 1; l = int(h); return v[l] + (h - l) * (v[l + 1] - v[l]) }
' times.txt | sort -t$'\t' -k1,1 | awk -F'\t' '{
  split($2, t, " "); split($3, r, " ")
  printf "%-26s %10.2f %8.3f %8.3f %8.3f\n", $1, t[2], r[2], r[1], r[3] }'

echo
echo "Peak resident memory (/usr/bin/time -f %M, median of $rss_runs runs):"
for word in /test16 /test20 0 1 1024 2047 "?"; do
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
    "$primesieve" 2147483647 -t1 >/dev/null
    echo $(($(date +%s%N) - start)) >>ps.txt
  done
  sort -n ps.txt | awk -v s="$(awk '{s += $4} END {print s}' sweep-times.txt)" '{v[NR] = $1 / 1e9} END {
    m = v[3]; printf "  primesieve -t1 counting below 2^31 (median of 5): %.3f s; Time lines / primesieve: %.2fx\n", m, s / m }'
fi
