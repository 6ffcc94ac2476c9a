#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages that CPack makes from a build tree, made afresh in a scratch directory:
#   deb BUILD SOURCES   the Debian package: its contents, modes and fields, the program
#                       installed from it into a scratch root, and lintian --pedantic (no
#                       finding that is not overridden, with its reason, in the package itself);
#   zip BUILD SOURCES   the Windows zip of the Windows build tree: one folder with kalmiro.exe
#                       stripped, README.txt and LICENSE.txt as Windows text, and the shipped
#                       program run under wine (in the prefix that WINEPREFIX names).
# Its scratch directory, and the HOME, caches and TMPDIR of lintian and wine, are in BUILD.
set -euo pipefail
export LC_ALL=C
kind=$1
build=$2
sources=$3
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
work=$(mktemp -d "$build/package_check.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp"
# Lintian and wine write their caches and settings into the scratch directory. Wine keeps the
# tests' TMPDIR, where its server's directory is.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

# Runs a program in an empty directory and checks the count line of /test16's report: the 6541
# odd primes below 2^16.
check_test16() {
  local run=$work/run.$RANDOM
  mkdir "$run"
  # Into a file: services that wine starts on the way keep the output open after the run.
  if ! (cd "$run" && "$@" /test16 r.txt </dev/null >"$run.out" 2>&1) || [ ! -f "$run/r.txt" ]; then
    cat "$run.out" >&2
    fail "$* /test16 r.txt wrote no report"
  elif [ "$(sed -n 2p "$run/r.txt")" != $'//  Count  :  6541\r' ]; then
    fail "$* /test16: wrong count line: $(sed -n 2p "$run/r.txt")"
  fi
}

[ -n "$version" ] || { echo "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake" >&2; exit 1; }
# Under the strictest umask, which must change no mode in the packages.
if ! (umask 077 && cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1)
then
  cat "$work/cpack.log" >&2
  exit 1
fi

case $kind in
  deb)
    architecture=$(dpkg --print-architecture)
    deb=$work/kalmiro_${version}_${architecture}.deb
    [ -f "$deb" ] || { echo "cpack made no $(basename "$deb")" >&2; ls "$work" >&2; exit 1; }

    root=$work/root
    dpkg -x "$deb" "$root"
    program=$root/usr/bin/kalmiro
    kind_of_program=$(file -b "$program")
    # The static program (KALMIRO_STATIC, the default) or the dynamically linked one.
    case $kind_of_program in
      *"statically linked"*) static=yes ;;
      *) static=no ;;
    esac

    expected="-rwxr-xr-x root/root ./usr/bin/kalmiro
-rw-r--r-- root/root ./usr/share/doc/kalmiro/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/kalmiro
-rw-r--r-- root/root ./usr/share/man/man1/kalmiro.1.gz"
    expected=$(sort -k 3 <<<"$expected")
    contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k 3)
    [ "$contents" = "$expected" ] || fail "package contents differ:
$(diff <(echo "$expected") <(echo "$contents") || true)"
    dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {
      print "directory with other mode or owner: " $0; bad = 1 } END { exit bad }' >&2 ||
      fail "package directories"

    ar tv "$deb" | awk '$1 != "rw-r--r--" || $2 != "0/0" { print "ar member: " $0; bad = 1 }
      END { exit bad }' >&2 || fail "the package's ar members have other modes or owners"

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = kalmiro ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Section)" = math ] || fail "Section: $(field Section)"
    # The static program carries the C library and GCC's run-time: their sources, at the
    # versions installed here. The dynamically linked one carries neither.
    built_using=$(field Built-Using)
    if [ "$static" = yes ]; then
      for library in libc.a libstdc++.a; do
        owner=$(dpkg-query --search "$(realpath "$(c++ -print-file-name=$library)")" | cut -d: -f1)
        source=$(dpkg-query --show --showformat='${source:Package} (= ${source:Version})' "$owner")
        grep -qF "$source" <<<"$built_using" || fail "Built-Using lacks $source: $built_using"
      done
    elif [ -n "$built_using" ]; then
      fail "the dynamically linked program's package has a Built-Using field: $built_using"
    fi
    description=$(field Description)
    [ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"

    case $kind_of_program in
      *"not stripped"*) fail "the packaged program is not stripped: $kind_of_program" ;;
    esac
    # A dynamically linked program must depend on the C and C++ libraries that dpkg-shlibdeps
    # found.
    case $kind_of_program in
      *"dynamically linked"*)
        grep -q 'libc6 (>= ' <<<"$(field Depends)" || fail "Depends lacks libc6: $(field Depends)"
        grep -q 'libstdc++6 (>= ' <<<"$(field Depends)" ||
          fail "Depends lacks libstdc++6: $(field Depends)"
        ;;
    esac
    if readelf -S "$program" | grep -qF .comment; then
      fail "the packaged program keeps its .comment section"
    fi
    cmp -s <(zcat "$root/usr/share/doc/kalmiro/README.md.gz") "$sources/README.md" ||
      fail "the packaged README.md.gz is not README.md"
    [ "$(dd if="$root/usr/share/doc/kalmiro/README.md.gz" bs=1 skip=4 count=4 status=none |
         od -An -tx1 | tr -d ' ')" = 00000000 ] || fail "README.md.gz has a time stamp"
    check_test16 "$program"
    if ! mandoc -T lint -W warning "$root/usr/share/man/man1/kalmiro.1.gz" >"$work/man" 2>&1 ||
      [ -s "$work/man" ]; then
      fail "the packaged man page: $(cat "$work/man")"
    fi
    cmp -s <(zcat "$root/usr/share/man/man1/kalmiro.1.gz") "$sources/doc/kalmiro.1" ||
      fail "the packaged man page is not doc/kalmiro.1"

    # Every finding fails, pedantic ones too, unless the package overrides it.
    TMPDIR=$work/tmp lintian --fail-on none --pedantic --display-level '>=pedantic' "$deb" >"$work/lintian" \
      2>/dev/null || true
    if grep -E '^[EWIPX]: ' "$work/lintian" >&2; then
      fail "lintian has findings"
      # The dynamically linked program's hardening comes from the flags it was built with.
      if grep -q ' hardening-' "$work/lintian"; then
        echo "a build with KALMIRO_STATIC=OFF takes CXXFLAGS and LDFLAGS from the environment:" \
          "configure it with those of dpkg-buildflags (doc/development.md)" >&2
      fi
    fi
    ;;

  zip)
    zip=$work/kalmiro-${version}-win32.zip
    [ -f "$zip" ] || { echo "cpack made no $(basename "$zip")" >&2; ls "$work" >&2; exit 1; }
    folder=kalmiro-${version}-win32
    names=$(unzip -Z1 "$zip" | sort)
    [ "$names" = "$folder/LICENSE.txt"$'\n'"$folder/README.txt"$'\n'"$folder/kalmiro.exe" ] ||
      fail "zip contents: $names"
    unzip -l "$zip" >/dev/null || fail "unzip -l cannot list the zip"
    mkdir "$work/unpacked"
    unzip -q "$zip" -d "$work/unpacked"
    # The Windows README and the licence, line for line, with CR LF ends.
    readme=$work/unpacked/$folder/README.txt
    cmp -s "$readme" <(sed -e "s/@PROJECT_VERSION@/$version/" -e 's/$/\r/' \
      "$sources/doc/windows-readme.txt") ||
      fail "README.txt is not doc/windows-readme.txt with CR LF line ends"
    ! grep -q 'apt-get' "$readme" || fail "README.txt speaks of apt-get"
    grep -qF "start /wait kalmiro \$7ff" "$readme" || fail "README.txt lacks the cmd example"
    cmp -s "$work/unpacked/$folder/LICENSE.txt" <(sed 's/$/\r/' "$sources/LICENSE") ||
      fail "LICENSE.txt is not LICENSE with CR LF line ends"
    exe=$work/unpacked/$folder/kalmiro.exe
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
exit_with_failures
