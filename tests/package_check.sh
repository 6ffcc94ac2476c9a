#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages that CPack makes from a build tree, made afresh in a scratch directory:
#   deb BUILD SOURCES   the Debian package: its contents and fields, the program installed from
#                       it into a scratch root, and lintian (no error, no warning that is not
#                       overridden in the package itself);
#   zip BUILD SOURCES   the Windows zip of the Windows build tree: kalmiro.exe stripped, the
#                       README with CR LF line ends, and the shipped program run under wine
#                       (in the prefix that WINEPREFIX names).
set -euo pipefail
export LC_ALL=C
kind=$1
build=$2
sources=$3
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# Runs a program in an empty directory and checks the count line of /test16's report: the 6541
# odd primes below 2^16.
check_test16() {
  local run=$work/run.$RANDOM
  mkdir "$run"
  if ! (cd "$run" && "$@" /test16 r.txt) || [ ! -f "$run/r.txt" ]; then
    fail "$* /test16 r.txt wrote no report"
  elif [ "$(sed -n 2p "$run/r.txt")" != $'//  Count  :  6541\r' ]; then
    fail "$* /test16: wrong count line: $(sed -n 2p "$run/r.txt")"
  fi
}

[ -n "$version" ] || { echo "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake" >&2; exit 1; }
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi

case $kind in
  deb)
    architecture=$(dpkg --print-architecture)
    deb=$work/kalmiro_${version}_${architecture}.deb
    [ -f "$deb" ] || { echo "cpack made no $(basename "$deb")" >&2; ls "$work" >&2; exit 1; }

    expected="-rwxr-xr-x root/root ./usr/bin/kalmiro
-rw-r--r-- root/root ./usr/share/doc/kalmiro/README.md
-rw-r--r-- root/root ./usr/share/doc/kalmiro/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/copyright
-rw-r--r-- root/root ./usr/share/man/man1/kalmiro.1.gz"
    if [ -f "$sources/doc/lintian-overrides" ]; then
      expected="$expected
-rw-r--r-- root/root ./usr/share/lintian/overrides/kalmiro"
    fi
    expected=$(sort -k 3 <<<"$expected")
    contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k 3)
    [ "$contents" = "$expected" ] || fail "package contents differ:
$(diff <(echo "$expected") <(echo "$contents") || true)"
    dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {
      print "directory with other mode or owner: " $0; bad = 1 } END { exit bad }' >&2 ||
      fail "package directories"

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = kalmiro ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Section)" = math ] || fail "Section: $(field Section)"
    description=$(field Description)
    [ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"

    root=$work/root
    dpkg -x "$deb" "$root"
    program=$root/usr/bin/kalmiro
    kind_of_program=$(file -b "$program")
    case $kind_of_program in
      *"not stripped"*) fail "the packaged program is not stripped: $kind_of_program" ;;
    esac
    # A dynamically linked program must depend on the C library that dpkg-shlibdeps found.
    case $kind_of_program in
      *"dynamically linked"*)
        grep -q 'libc6 (>= ' <<<"$(field Depends)" || fail "Depends lacks libc6: $(field Depends)"
        ;;
    esac
    check_test16 "$program"
    if ! mandoc -T lint -W warning "$root/usr/share/man/man1/kalmiro.1.gz" >"$work/man" 2>&1 ||
      [ -s "$work/man" ]; then
      fail "the packaged man page: $(cat "$work/man")"
    fi
    cmp -s <(zcat "$root/usr/share/man/man1/kalmiro.1.gz") "$sources/doc/kalmiro.1" ||
      fail "the packaged man page is not doc/kalmiro.1"

    # Errors and warnings fail; information and pedantic notes do not.
    lintian --fail-on none --display-level '>=warning' "$deb" >"$work/lintian" 2>/dev/null || true
    if grep -E '^[EW]: ' "$work/lintian" >&2; then
      fail "lintian has errors or warnings"
    fi
    ;;

  zip)
    zip=$work/kalmiro-${version}-win32.zip
    [ -f "$zip" ] || { echo "cpack made no $(basename "$zip")" >&2; ls "$work" >&2; exit 1; }
    names=$(unzip -Z1 "$zip" | sort)
    [ "$names" = $'README.txt\nkalmiro.exe' ] || fail "zip contents: $names"
    unzip -l "$zip" >/dev/null || fail "unzip -l cannot list the zip"
    mkdir "$work/unpacked"
    unzip -q "$zip" -d "$work/unpacked"
    # The README, line for line, with CR LF ends and nothing else changed.
    cmp -s "$work/unpacked/README.txt" <(sed 's/$/\r/' "$sources/README.md") ||
      fail "README.txt is not README.md with CR LF line ends"
    exe=$work/unpacked/kalmiro.exe
    case $(file -b "$exe") in
      "PE32 executable (GUI) Intel 80386 (stripped to external PDB)"*) ;;
      *) fail "kalmiro.exe is not a stripped 32-bit GUI executable: $(file -b "$exe")" ;;
    esac
    check_test16 wine "$exe"
    ;;

  *)
    echo "usage: $0 deb|zip BUILD SOURCES" >&2
    exit 2
    ;;
esac
exit $((failures > 0))
