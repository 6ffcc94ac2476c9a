#!/usr/bin/env bash
# Whole-process comparison of kalmiro with the tools a user might pick instead, measured side
# by side in one run, every command writing the same range to a file. Installs nothing: it
# uses hyperfine when present (else a plain loop of /usr/bin/time), primesieve and
# /usr/games/primes when present, and the floor_writer built beside kalmiro.
#   bench/compare.sh            block 1 and block 2047, then the full sweep
#   bench/compare.sh --quick    without the full sweep
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kalmiro=${KALMIRO:-$root/build/bench/kalmiro}
floor=${FLOOR:-$root/build/bench/bench/floor_writer}
runs=${RUNS:-30}
if [ ! -x "$kalmiro" ] || [ ! -x "$floor" ]; then
  echo "build first: cmake --workflow --preset bench" >&2
  exit 1
fi
have() { command -v "$1" >/dev/null 2>&1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

names=()
commands=()
add() { names+=("$1"); commands+=("$2"); }
for block in 1 2047; do
  low=$((block << 20))
  high=$((low + (1 << 20) - 1))
  "$kalmiro" "$block" "ref$block.txt"
  add "kalmiro block $block" "$kalmiro $block out.txt"
  add "floor block $block" "$floor ref$block.txt out.txt"
  if have primesieve; then
    add "primesieve -p block $block" "primesieve $low $high -p > out.txt"
    add "primesieve -t1 count block $block" "primesieve $low $high -t1 > /dev/null"
  fi
  if [ -x /usr/games/primes ]; then
    add "bsd primes block $block" "/usr/games/primes $low $((high + 1)) > out.txt"
  fi
done

# Median wall seconds of each command, one a line.
medians=()
if have hyperfine; then
  args=()
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  hyperfine --style none --warmup 3 --runs "$runs" --export-csv times.csv "${args[@]}" >/dev/null
  mapfile -t medians < <(tail -n +2 times.csv | cut -d, -f4)
else
  for command in "${commands[@]}"; do
    for _ in $(seq "$runs"); do
      /usr/bin/time -f %e -a -o one.txt sh -c "$command"
    done
    medians+=("$(sort -n one.txt | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')")
    rm -f one.txt
  done
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
# The median of the command with this name.
median_of() {
  for j in "${!names[@]}"; do
    if [ "${names[$j]}" = "$1" ]; then echo "${medians[$j]}"; fi
  done
}
printf '\n%-36s %12s %14s\n' "command" "median ms" "vs kalmiro"
for i in "${!names[@]}"; do
  base=$(median_of "kalmiro block ${names[$i]##* }")
  awk -v n="${names[$i]}" -v m="${medians[$i]}" -v b="$base" \
    'BEGIN {printf "%-36s %12.2f %13.2fx\n", n, m * 1000, m / b}'
done
for block in 1 2047; do
  awk -v b="$block" -v k="$(median_of "kalmiro block $block")" -v f="$(median_of "floor block $block")" \
    'BEGIN {printf "kalmiro / floor, block %s: %.3f\n", b, k / f}'
done
rss=$(/usr/bin/time -f %M "$kalmiro" 1 out.txt 2>&1)
echo "Peak resident memory of a block 1 run: $rss KiB"

if [ "${1:-}" = --quick ]; then
  exit 0
fi

echo
echo "Full sweep, blocks 0 to 2047 into files:"
start=$(date +%s.%N)
for block in $(seq 0 2047); do
  "$kalmiro" "$block" "sweep$block.txt"
done
end=$(date +%s.%N)
sieving=$(for block in $(seq 0 2047); do sed -n '3s/.*: *//p' "sweep$block.txt"; done |
  tr -d '\r' | tr , . | awk '{s += $1} END {printf "%.3f", s}')
rm -f sweep*.txt
awk -v s="$start" -v e="$end" 'BEGIN {printf "  one after another: %.2f s wall\n", e - s}'
echo "  sum of the Time lines (the sieving alone): $sieving s"
if have primesieve; then
  ps_start=$(date +%s.%N)
  primesieve 2147483647 -t1 >/dev/null
  ps_end=$(date +%s.%N)
  awk -v s="$ps_start" -v e="$ps_end" -v k="$sieving" \
    'BEGIN {printf "  primesieve -t1 counting 0 to 2^31-1: %.3f s; sieving ratio %.2fx\n", e - s, k / (e - s)}'
fi
start_parallel=$(date +%s.%N)
seq 0 2047 | xargs -P "$(nproc)" -I{} "$kalmiro" {} "sweep{}.txt"
end_parallel=$(date +%s.%N)
rm -f sweep*.txt
awk -v s="$start" -v e="$end" -v ps="$start_parallel" -v pe="$end_parallel" -v n="$(nproc)" \
  'BEGIN {printf "  xargs -P %d: %.2f s wall, speed-up %.1fx\n", n, pe - ps, (e - s) / (pe - ps)}'
