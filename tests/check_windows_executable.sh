#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build is a 32-bit GUI executable for the i386 that needs no DLL beside the
# system's own, as its own headers say (read by tests/pe_facts.cpp).
set -euo pipefail
exe=$1
pe_facts=$2

# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

facts=$("$pe_facts" "$exe") || exit 1
for fact in "machine i386" "image executable" "subsystem gui"; do
  grep -qx "$fact" <<<"$facts" ||
    fail "not a 32-bit GUI executable: no '$fact' in: $(grep -v '^import ' <<<"$facts" | paste -sd,)"
done

dlls=$(sed -n 's/^dll //p' <<<"$facts")
[ -n "$dlls" ] || fail "$exe imports no DLL at all"
while read -r dll; do
  case ${dll,,} in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) fail "imports a DLL that Windows does not ship: $dll" ;;
  esac
done <<<"$dlls"
exit_with_failures
