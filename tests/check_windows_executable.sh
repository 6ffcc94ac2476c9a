#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build is a 32-bit GUI executable that needs no DLL beside the system's own.
set -euo pipefail
exe=$1
objdump=${2:-i686-w64-mingw32-objdump}

kind=$(file -b "$exe")
case $kind in
  "PE32 executable (GUI) Intel 80386"*) ;;
  *) echo "not a 32-bit GUI executable: $kind" >&2; exit 1 ;;
esac

status=0
while read -r dll; do
  case ${dll,,} in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) echo "imports a DLL that Windows does not ship: $dll" >&2; status=1 ;;
  esac
done < <("$objdump" -p "$exe" | awk '/DLL Name:/ {print $3}')
exit $status
