#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kalmiro.exe carries its version resource, with the fields that Explorer's Details tab shows,
# its application manifest: run as invoker, the Windows versions from Vista to 11, system DPI
# awareness; and its icon, which is the committed ICON file, which DRAWER draws, with the
# sizes of Explorer's views, 256 pixels as a PNG. All are read back with wrestool.
#   check_windows_resources.sh EXE VERSION ICON DRAWER
set -euo pipefail
export LC_ALL=C
exe=$1
version=$2
icon=$3
drawer=$4
# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

# The string table of the version resource (type 16) is UTF-16: as 8-bit text, each key and
# each value stands on a line of its own, the value on the next line but for empty ones.
strings=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n' |
          grep -v '^$' || true)
[ -n "$strings" ] || fail "no version resource in $exe"
while IFS='=' read -r key expected; do
  value=$(awk -v key="$key" 'found { print; exit } $0 == key { found = 1 }' <<<"$strings")
  echo "$key: $value"
  [ "$value" = "$expected" ] || fail "version resource: $key is \"$value\", not \"$expected\""
done <<FIELDS
CompanyName=The Kalmiro developers
FileDescription=Kalmiro prime generator
FileVersion=$version
LegalCopyright=Copyright (c) 2026 The Kalmiro developers. MIT License.
OriginalFilename=kalmiro.exe
ProductName=Kalmiro
ProductVersion=$version
FIELDS

# The manifest (type 24), resource 1 as Windows reads it for a program.
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" || true)
[ -n "$manifest" ] || fail "no manifest in $exe"
grep -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' <<<"$manifest" ||
  fail "the manifest does not ask to run as invoker"
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  grep -q "<supportedOS Id=\"{$os}\"/>" <<<"$manifest" || fail "the manifest lacks supportedOS $os"
done
grep -q '<dpiAware [^>]*>true</dpiAware>' <<<"$manifest" || fail "the manifest is not DPI aware"
# The icon group (type 14), put back together as an .ico file, and the drawing that made it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -x --type=14 "$exe" >"$work/exe.ico" 2>/dev/null || true
[ -s "$work/exe.ico" ] || fail "no icon in $exe"
# wrestool pads the file it puts back together with zero bytes at the end.
cmp -s -n "$(stat -c %s "$icon")" "$work/exe.ico" "$icon" || fail "the icon in $exe is not $icon"
python3 "$drawer" >"$work/drawn.ico" || fail "$drawer failed"
cmp -s "$work/drawn.ico" "$icon" || fail "$icon is not what $drawer draws"

# The icon's images as its directory lists them: "WIDTHxHEIGHT BITS FORMAT" each, a width of 0
# standing for 256.
le() {  # le FILE OFFSET BYTES: the unsigned little-endian number there
  local value=0 byte shift=0
  for byte in $(od -An -tu1 -j "$2" -N "$3" "$1"); do
    value=$((value + (byte << shift)))
    shift=$((shift + 8))
  done
  echo "$value"
}
images=""
for ((i = 0; i < $(le "$work/exe.ico" 4 2); i++)); do
  entry=$((6 + 16 * i))
  side=$(le "$work/exe.ico" "$entry" 1)
  side=${side/#0/256}
  start=$(le "$work/exe.ico" $((entry + 12)) 4)
  format=bitmap
  [ "$(od -An -c -j "$start" -N 4 "$work/exe.ico" | tr -d ' ')" != '211PNG' ] || format=PNG
  images+="${side}x$side $(le "$work/exe.ico" $((entry + 6)) 2) $format"$'\n'
done
expected_images="16x16 32 bitmap
32x32 32 bitmap
48x48 32 bitmap
256x256 32 PNG"
[ "$images" = "$expected_images"$'\n' ] || fail "the icon's images are
${images}not
$expected_images"
exit_with_failures
