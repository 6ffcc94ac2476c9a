#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the static program for every Debian 12 release architecture beside the native
# amd64 one with Debian's cross compilers, runs each (under qemu-user where the kernel cannot
# run it itself), and requires what the native build writes: the reports of /test16, /test20
# and blocks 1, 1023 and 2047 but for line 1 (the command line) and the digits of the time, the
# help file byte for byte, a failing run's exit code and message but for the code address, a
# sparse file of 3 GiB replaced by block 1's report (on the 32-bit targets only 64-bit file
# offsets reach it), and under a file size limit the exit code, the message ("I/O error 223.")
# and the part of the report that fitted.
# The builds run side by side; everything they build and write stays in its own temporary
# directory.
#   tests/cross_check.sh                  every architecture of the table below
#   tests/cross_check.sh armhf mipsel     the ones named (Debian's architecture names)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/report_header.sh
. "$root/tests/report_header.sh"
# shellcheck source=tests/elf_facts.sh
. "$root/tests/elf_facts.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
elf_facts_in "$work"

# Debian's name, the cross compiler's target, the emulator ("-": an x86-64 kernel runs i386
# programs itself, as i386 users on amd64 machines run them), and the program's class, byte
# order and machine (tests/elf_facts.cpp). The 32-bit ones, where size_t has 32 bits (off_t and time_t have
# 64, as the build asks), are armel, armhf, i386 and mipsel.
table="arm64    aarch64-linux-gnu       qemu-aarch64-static  64 lsb aarch64
armel    arm-linux-gnueabi       qemu-arm-static      32 lsb arm
armhf    arm-linux-gnueabihf     qemu-arm-static      32 lsb arm
i386     i686-linux-gnu          -                    32 lsb i386
mips64el mips64el-linux-gnuabi64 qemu-mips64el-static 64 lsb mips
mipsel   mipsel-linux-gnu        qemu-mipsel-static   32 lsb mips
ppc64el  powerpc64le-linux-gnu   qemu-ppc64le-static  64 lsb ppc64
s390x    s390x-linux-gnu         qemu-s390x-static    64 msb s390"
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || mapfile -t architectures < <(awk '{ print $1 }' <<<"$table")
entry() { awk -v arch="$1" '$1 == arch' <<<"$table"; }

for arch in "${architectures[@]}"; do
  if [ -z "$(entry "$arch")" ]; then
    echo "cross check: no architecture $arch; known: $(awk '{ printf "%s ", $1 }' <<<"$table")" >&2
    exit 2
  fi
  read -r _ target emulator _ <<<"$(entry "$arch")"
  for tool in "$target-g++" "$emulator"; do
    [ "$tool" = - ] || command -v "$tool" >/dev/null ||
      { echo "cross check: $tool is missing (tools/install-prerequisites --tests)" >&2; exit 1; }
  done
done

build() {  # build NAME [CMAKE_ARGUMENT...]: the log in NAME.log, the exit code in NAME.code
  local name=$1 code=0
  shift
  { cmake -S "$root" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DKALMIRO_WERROR=ON "$@" &&
    cmake --build "$work/$name" --target kalmiro -j "$compilers"; } >"$work/$name.log" 2>&1 ||
    code=$?
  echo "$code" >"$work/$name.code"
}

# The report with its command line dropped and the time's digits masked.
comparable() { masked_time "$1" | sed 1d; }
# The error report with the code address masked: it is an offset into each build's own code.
comparable_error() { sed -E 's/ at [0-9A-F]{8,}\./ at ########./' "$1"; }

words=(/test16 /test20 1 1023 2047)
# Runs PROGRAM... for every word and for the help file and a failing run, into DIRECTORY.
run_all() {  # run_all DIRECTORY PROGRAM...
  local out=$1
  shift
  local word
  for word in "${words[@]}"; do
    mkdir -p "$out/${word//\//}"
    (cd "$out/${word//\//}" && "$@" "$word" r.txt)
  done
  mkdir "$out/help" "$out/failing"
  (cd "$out/help" && "$@")
  # A report into a folder that does not exist.
  local code=0
  (cd "$out/failing" && "$@" 1 missing/r.txt 2>"$out/failing.err") || code=$?
  echo "$code" >"$out/failing.code"
  # A sparse file of 3 GiB replaced by block 1's report: beyond what 32-bit file offsets reach.
  mkdir "$out/large"
  truncate -s 3G "$out/large/r.txt"
  (cd "$out/large" && "$@" 1 r.txt 2>"$out/large.err") || true
  # A file size limit inside block 1's report: I/O error 223 after the whole blocks that fit.
  mkdir "$out/limited"
  code=0
  (cd "$out/limited" && ulimit -f "$limit_kib" && "$@" 1 r.txt 2>"$out/limited.err") || code=$?
  echo "$code" >"$out/limited.code"
}
limit_kib=64
# Whether block 1's report replaced the 3 GiB file: the same bytes as the build's own block 1
# but for the time's digits. The sizes first, so that a file left as it was is never read.
replaced_large() {  # replaced_large DIRECTORY
  [ "$(stat -c %s "$1/large/r.txt")" = "$(stat -c %s "$1/1/r.txt")" ] &&
    cmp -s <(masked_time "$1/1/r.txt") <(masked_time "$1/large/r.txt")
}
# Whether the run under the limit left the limit's size of its own block 1 report, the time's
# digits masked. (Line 1, the command line, is each build's own.)
fitted_part() {  # fitted_part DIRECTORY
  [ "$(stat -c %s "$1/limited/r.txt")" = $((limit_kib * 1024)) ] &&
    cmp -s <(masked_time "$1/limited/r.txt") \
      <(masked_time <(head -c $((limit_kib * 1024)) "$1/1/r.txt"))
}

# The builds side by side, at most one a core (nproc counts the cores that taskset leaves),
# and the cores shared out among them.
cores=$(nproc)
builds=$((${#architectures[@]} + 1))
compilers=$(((cores + builds - 1) / builds))
build native &
for arch in "${architectures[@]}"; do
  read -r _ target _ <<<"$(entry "$arch")"
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n; done
  build "$arch" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${target%%-*}" \
    -DCMAKE_CXX_COMPILER="$target-g++" &
done
wait
for name in native "${architectures[@]}"; do
  if [ "$(cat "$work/$name.code")" != 0 ]; then
    cat "$work/$name.log" >&2
    echo "cross check: the $name build failed" >&2
    exit 1
  fi
done

run_all "$work/runs-native" "$work/native/kalmiro"
if [ "$(cat "$work/runs-native/failing.code")" != 1 ] || [ ! -s "$work/runs-native/failing.err" ]
then
  echo "cross check: the native failing run did not end with 1 and a message" >&2
  exit 1
fi
replaced_large "$work/runs-native" ||
  { echo "cross check: the native run did not replace the 3 GiB file with block 1" >&2; exit 1; }
if [ "$(cat "$work/runs-native/limited.code")" != 1 ] ||
  ! grep -q '^I/O error 223\.$' "$work/runs-native/limited.err" || ! fitted_part "$work/runs-native"
then
  echo "cross check: the native run under a file size limit did not end with I/O error 223" >&2
  exit 1
fi

status=0
for arch in "${architectures[@]}"; do
  read -r _ target emulator description <<<"$(entry "$arch")"
  program=$work/$arch/kalmiro
  facts=$(elf_facts "$program")
  read -r bits data machine <<<"$description"
  kind=$(grep '^class\|^data\|^machine\|^type\|^linking' <<<"$facts" | cut -d' ' -f2 | paste -sd' ')
  [ "$kind" = "$bits $data $machine executable static" ] ||
    { echo "cross check: the $arch program is not a static $description program: $kind" >&2; exit 1; }
  # armel and armhf differ in how floating-point arguments are passed (Tag_ABI_VFP_args 1: in
  # VFP registers).
  case $arch in
    armhf) grep -qx 'arm-vfp-args 1' <<<"$facts" ||
      { echo "cross check: the armhf program passes no arguments in VFP registers" >&2; exit 1; } ;;
    armel) ! grep -qx 'arm-vfp-args 1' <<<"$facts" ||
      { echo "cross check: the armel program passes arguments in VFP registers" >&2; exit 1; } ;;
  esac
  runner=()
  [ "$emulator" = - ] || runner=("$emulator")
  runs=$work/runs-$arch
  run_all "$runs" "${runner[@]}" "$program"

  differences=()
  for word in "${words[@]}"; do
    cmp -s <(comparable "$work/runs-native/${word//\//}/r.txt") \
      <(comparable "$runs/${word//\//}/r.txt") || differences+=("$word")
  done
  cmp -s "$work/runs-native/help/kalmiro.txt" "$runs/help/kalmiro.txt" ||
    differences+=("the help file")
  if ! cmp -s "$work/runs-native/failing.code" "$runs/failing.code" ||
    ! cmp -s <(comparable_error "$work/runs-native/failing.err") \
      <(comparable_error "$runs/failing.err") ||
    [ -n "$(ls -A "$runs/failing")" ]; then
    differences+=("the failing run")
  fi
  replaced_large "$runs" || differences+=("the 3 GiB file replaced")
  if ! cmp -s "$work/runs-native/limited.code" "$runs/limited.code" ||
    ! cmp -s <(comparable_error "$work/runs-native/limited.err") \
      <(comparable_error "$runs/limited.err") ||
    ! fitted_part "$runs"; then
    differences+=("the file size limit")
  fi
  if [ ${#differences[@]} -eq 0 ]; then
    echo "same on $arch ($bits-bit, $target): ${words[*]}, the help file, the failing run," \
      "the 3 GiB file replaced and the file size limit"
  else
    status=1
    echo "DIFFERENT on $arch: ${differences[*]}" >&2
    for word in "${words[@]}"; do
      diff <(comparable "$work/runs-native/${word//\//}/r.txt") \
        <(comparable "$runs/${word//\//}/r.txt") | head -5 >&2 || true
    done
    diff "$work/runs-native/help/kalmiro.txt" "$runs/help/kalmiro.txt" | head -5 >&2 || true
    cat "$runs/large.err" >&2
    diff <(cat "$work/runs-native/failing.code"; comparable_error "$work/runs-native/failing.err") \
      <(cat "$runs/failing.code"; comparable_error "$runs/failing.err"; ls -A "$runs/failing") \
      >&2 || true
  fi
done
exit $status
