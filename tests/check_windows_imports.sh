#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kalmiro.exe loads on Windows NT 4.0 and later: it asks for subsystem and system version 4.0,
# and every function it imports is in the list kept in tests/windows_imports.txt with a
# minimum Windows no newer than XP (the oldest the Win32 documentation names; see the list).
# The headers and imports are read from the file itself, by tests/pe_facts.cpp.
set -euo pipefail
exe=$1
pe_facts=$2
list=$3

# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

facts=$("$pe_facts" "$exe") || exit 1
for field in os-version subsystem-version; do
  value=$(sed -n "s/^$field //p" <<<"$facts")
  [ "$value" = 4.0 ] || fail "its $field is ${value:-missing}, not 4.0"
done

# "dll function" for each import, the DLL in lower case.
imports=$(sed -n 's/^import //p' <<<"$facts" | sort -u)
[ -n "$imports" ] || fail "no imports found in $exe"

declare -A oldest
while read -r dll function version; do
  oldest["${dll,,} $function"]=$version
done < <(grep -v '^#' "$list" | awk 'NF >= 3 { v = $3; for (i = 4; i <= NF; i++) v = v " " $i;
                                               print $1, $2, v }')

while read -r import; do
  version=${oldest[$import]:-}
  case $version in
    "Windows NT 4.0" | "Windows 2000" | "Windows XP") ;;
    "C run-time")
      [ "${import%% *}" = msvcrt.dll ] || fail "$import: only msvcrt.dll is the C run-time" ;;
    "") fail "kalmiro.exe imports $import, which $list does not list: look up the oldest" \
          "Windows that has it and add it there" ;;
    *) fail "kalmiro.exe imports $import, which needs $version" ;;
  esac
done <<<"$imports"
exit_with_failures
