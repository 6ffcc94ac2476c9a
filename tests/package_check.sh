#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release packages, made afresh in a scratch directory and checked:
#   deb BUILD SOURCES [DEB DEB_BUILD]
#                       the Debian package: built by dpkg-buildpackage from packaging/debian
#                       in a copy of SOURCES (its git files, committed or not), with nocheck
#                       (the suite around it is the test), or the package DEB that was built
#                       in the tree DEB_BUILD; its contents, modes and fields, the program
#                       unpacked from it and run through the autopkgtest's script, its
#                       BUILDINFO.txt, and lintian --pedantic (no finding that is not
#                       overridden, with its reason, in the package itself);
#   zip BUILD SOURCES PE_FACTS
#                       the Windows zip that CPack makes from the Windows build tree: one folder
#                       with kalmiro.exe stripped, README.txt, LICENSE.txt and BUILDINFO.txt as
#                       Windows text (the exe read by PE_FACTS, tests/pe_facts.cpp), and
#                       the shipped program run under wine (in the prefix that
#                       WINEPREFIX names, in the environment of tests/wine_environment.sh).
# Its scratch directory, with the HOME, caches and TMPDIR of lintian, is in TMPDIR (the test's
# own under ctest); KALMIRO_KEEP_TEST_DIRECTORIES=1 keeps it.
set -euo pipefail
export LC_ALL=C
kind=$1
build=$2
sources=$3
# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"
# shellcheck source=tests/report_header.sh
. "$(dirname "$0")/report_header.sh"
# shellcheck source=tests/elf_facts.sh
. "$(dirname "$0")/elf_facts.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/package_check.XXXXXX")
trap 'keep_or_remove "$work"' EXIT
mkdir "$work/home" "$work/tmp"
# Lintian writes its caches and settings into the scratch directory.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share

# Runs a program in an empty directory and checks the count line of /test16's report: the 6541
# odd primes below 2^16. A run still going after 30 s is killed: an honest one, under wine too,
# takes about a second.
check_test16() {
  local run=$work/run.$RANDOM
  mkdir "$run"
  # Into a file: services that wine starts on the way keep the output open after the run.
  if ! (cd "$run" && timeout --kill-after=10 30 "$@" /test16 r.txt </dev/null >"$run.out" 2>&1) ||
    [ ! -f "$run/r.txt" ]; then
    cat "$run.out" >&2
    fail "$* /test16 r.txt wrote no report"
  elif ! check_count_line "$run/r.txt" 6541; then
    fail "$* /test16: wrong count line"
  fi
}

# BUILDINFO.txt (CR LF ends dropped) against what made the build, asked afresh: git for the
# commit, the package's own time stamps for SOURCE_DATE_EPOCH, the compiler for its version,
# and dpkg for the packages that own the compiler, the linker, CMake and LIBRARY.
check_buildinfo() {  # check_buildinfo FILE BUILD_TREE STAMP_EPOCH LIBRARY
  local text tree=$2 stamp=$3 library=$4 head compiler linker cmake name listed installed
  text=$(tr -d '\r' <"$1")
  if head=$(git -C "$sources" rev-parse --verify HEAD 2>/dev/null); then
    grep -qx "Commit: $head" <<<"$text" || fail "BUILDINFO.txt does not name the commit $head"
    # Only this way round: a file may have changed since the build (tests/buildinfo_check.sh
    # checks the line itself).
    if [ -z "$(git -C "$sources" status --porcelain --untracked-files=no)" ] &&
      grep -q '^Not committed: ' <<<"$text"; then
      fail "BUILDINFO.txt speaks of changes not committed in a clean checkout"
    fi
  else
    grep -qx 'Commit: none (not built from a git checkout)' <<<"$text" ||
      fail "BUILDINFO.txt names a commit outside a git checkout"
  fi
  grep -qx "SOURCE_DATE_EPOCH: $stamp ($(date -u -d "@$stamp" '+%Y-%m-%d %H:%M:%S UTC'))" \
    <<<"$text" || fail "BUILDINFO.txt does not give the packages' time stamp $stamp"
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
    "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake)
  grep -qxF "Compiler: $("$compiler" --version | head -1)" <<<"$text" ||
    fail "BUILDINFO.txt does not give the version of $compiler"
  # Every package at the version installed here, and the owners of the tools among them.
  while read -r name listed; do
    installed=$(dpkg-query -W -f='${Version}' "$name")
    [ "$installed" = "$listed" ] || fail "BUILDINFO.txt names $name=$listed, installed is $installed"
  done < <(sed -n 's/^  \([^ =]*\)=\([^ ]*\)  .*/\1 \2/p' <<<"$text")
  linker=$(sed -n 's/^CMAKE_LINKER:FILEPATH=//p' "$tree/CMakeCache.txt")
  cmake=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$tree/CMakeCache.txt")
  for tool in "$compiler" "$linker" "$cmake" "$("$compiler" -print-file-name="$library")"; do
    name=$(dpkg-query --search "$(realpath "$tool")" | head -1 | sed 's/: .*//')
    grep -q "^  $name=" <<<"$text" || fail "BUILDINFO.txt lacks $name, which owns $tool"
  done
  # Nothing of this machine or directory.
  for local in "$sources" "$(cd "$tree" && pwd)" "$(hostname)"; do
    ! grep -qF "$local" <<<"$text" || fail "BUILDINFO.txt holds $local"
  done
}

# The zip under the strictest umask, which must change no mode in it.
make_zip() {
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  [ -n "$version" ] || { echo "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake" >&2; exit 1; }
  if ! (umask 077 && cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1)
  then
    cat "$work/cpack.log" >&2
    exit 1
  fi
}

# The .deb of a copy of the tree, as tools/make-release builds it from `git archive`: the
# commit goes into the file that git archive fills in. Under the strictest umask too.
make_deb() {
  local tree=$work/kalmiro-$upstream_version cores
  mkdir "$tree"
  if git -C "$sources" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # A file deleted but not yet committed is listed and cannot be read: it is left out.
    (cd "$sources" && git ls-files -z --cached --others --exclude-standard) |
      tar -C "$sources" --null --files-from=- --ignore-failed-read -cf - 2>/dev/null |
      tar -C "$tree" -xf -
    git -C "$sources" rev-parse --verify HEAD >>"$tree/cmake/archive_commit.txt"
  else
    tar -C "$sources" --exclude=./build -cf - . | tar -C "$tree" -xf -
  fi
  cp -r "$tree/packaging/debian" "$tree/debian"
  cores=$(nproc)
  if ! (cd "$tree" && umask 077 && DEB_BUILD_OPTIONS="nocheck parallel=$((cores < 4 ? cores : 4))" \
    DEB_BUILD_PROFILES="nocheck" dpkg-buildpackage -us -uc -b >"$work/dpkg-buildpackage.log" 2>&1)
  then
    cat "$work/dpkg-buildpackage.log" >&2
    exit 1
  fi
  deb=$work/kalmiro_${debian_version}_$architecture.deb
  deb_build=$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
}

case $kind in
  deb)
    debian_version=$(dpkg-parsechangelog -l "$sources/packaging/debian/changelog" -S Version)
    upstream_version=${debian_version%-*}
    if [ $# -ge 5 ]; then
      deb=$4
      deb_build=$5
      architecture=$(dpkg-deb -f "$deb" Architecture)
    else
      architecture=$(dpkg --print-architecture)
      make_deb
    fi
    [ -f "$deb" ] || { echo "no $(basename "$deb") was built" >&2; ls "$work" >&2; exit 1; }
    dbgsym=$(dirname "$deb")/kalmiro-dbgsym_${debian_version}_$architecture.deb

    root=$work/root
    dpkg -x "$deb" "$root"
    program=$root/usr/bin/kalmiro
    elf_facts_in "$work"
    facts=$(elf_facts "$program") || exit 1
    # The static program (KALMIRO_STATIC, the default) or the dynamically linked one.
    static=no
    ! grep -qx 'linking static' <<<"$facts" || static=yes

    expected="-rwxr-xr-x root/root ./usr/bin/kalmiro
-rw-r--r-- root/root ./usr/share/doc/kalmiro/BUILDINFO.txt
-rw-r--r-- root/root ./usr/share/doc/kalmiro/NEWS.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/changelog.Debian.gz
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
    [ "$(field Version)" = "$debian_version" ] || fail "Version: $(field Version)"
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
      # Nothing else to depend on.
      [ -z "$(field Depends)" ] || fail "the static program's package depends: $(field Depends)"
      copyright=$sources/doc/copyright
    else
      [ -z "$built_using" ] ||
        fail "the dynamically linked program's package has a Built-Using field: $built_using"
      copyright=$sources/packaging/debian/copyright
    fi
    # The static program's copyright file adds the terms of the libraries it carries.
    cmp -s "$root/usr/share/doc/kalmiro/copyright" "$copyright" ||
      fail "the package's copyright file is not ${copyright#"$sources/"}"
    # Its debug symbols install beside it at its own version only.
    if [ -f "$dbgsym" ]; then
      [ "$(dpkg-deb -f "$dbgsym" Depends)" = "kalmiro (= $debian_version)" ] ||
        fail "the dbgsym package depends on: $(dpkg-deb -f "$dbgsym" Depends)"
    else
      fail "no $(basename "$dbgsym") beside the package"
    fi
    description=$(field Description)
    [ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"

    # Stripped: no symbol table.
    ! grep -qx 'section .symtab' <<<"$facts" || fail "the packaged program is not stripped"
    # A dynamically linked program must depend on the C and C++ libraries that dpkg-shlibdeps
    # found.
    if [ "$static" = no ]; then
      grep -q 'libc6 (>= ' <<<"$(field Depends)" || fail "Depends lacks libc6: $(field Depends)"
      grep -q 'libstdc++6 (>= ' <<<"$(field Depends)" ||
        fail "Depends lacks libstdc++6: $(field Depends)"
    fi
    if grep -qx 'section .comment' <<<"$facts"; then
      fail "the packaged program keeps its .comment section"
    fi
    # The users' README, which the build makes from README.md.
    cmp -s <(zcat "$root/usr/share/doc/kalmiro/README.md.gz") "$deb_build/user_readme/README.md" ||
      fail "the packaged README.md.gz is not the users' README"
    zcat "$root/usr/share/doc/kalmiro/README.md.gz" >"$work/README.md"
    bash "$(dirname "$0")/readme_check.sh" user "$work/README.md" || fail "the packaged README"
    [ "$(dd if="$root/usr/share/doc/kalmiro/README.md.gz" bs=1 skip=4 count=4 status=none |
         od -An -tx1 | tr -d ' ')" = 00000000 ] || fail "README.md.gz has a time stamp"
    check_test16 "$program"
    # The autopkgtest's script, in its own empty directory; its runs take about a second, and
    # a program that hangs fails here in a minute, not at the test's timeout.
    mkdir "$work/autopkgtest"
    AUTOPKGTEST_TMP=$work/autopkgtest KALMIRO_PROGRAM=$program timeout --kill-after=10 60 \
      sh "$sources/packaging/debian/tests/reports" >"$work/autopkgtest.log" 2>&1 ||
      fail "the autopkgtest's checks of the packaged program: $(cat "$work/autopkgtest.log")"
    # The link mode, which the package's name does not give.
    if [ "$static" = yes ]; then
      link='Link: static: '
    else
      link='Link: dynamic, a PIE: '
    fi
    grep -q "^$link" "$root/usr/share/doc/kalmiro/BUILDINFO.txt" ||
      fail "BUILDINFO.txt does not say '$link...': $(grep '^Link' "$root/usr/share/doc/kalmiro/BUILDINFO.txt")"
    stamp=$(TZ=UTC dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time |
      awk '$6 == "./usr/bin/kalmiro" { print $4, $5 }')
    check_buildinfo "$root/usr/share/doc/kalmiro/BUILDINFO.txt" "$deb_build" \
      "$(date -u -d "$stamp" +%s)" libc.a
    if ! mandoc -T lint -W warning "$root/usr/share/man/man1/kalmiro.1.gz" >"$work/man" 2>&1 ||
      [ -s "$work/man" ]; then
      fail "the packaged man page: $(cat "$work/man")"
    fi
    cmp -s <(zcat "$root/usr/share/man/man1/kalmiro.1.gz") "$sources/doc/kalmiro.1" ||
      fail "the packaged man page is not doc/kalmiro.1"

    # Every finding fails, pedantic ones too, unless the package overrides it.
    TMPDIR=$work/tmp lintian --fail-on none --pedantic --display-level '>=pedantic' "$deb" \
      "$dbgsym" >"$work/lintian" 2>/dev/null || true
    if grep -E '^[EWIPX]: ' "$work/lintian" >&2; then
      fail "lintian has findings"
      # The dynamically linked program's hardening comes from the flags it was built with.
    fi
    ;;

  zip)
    make_zip
    zip=$work/kalmiro-${version}-win32.zip
    [ -f "$zip" ] || { echo "cpack made no $(basename "$zip")" >&2; ls "$work" >&2; exit 1; }
    folder=kalmiro-${version}-win32
    names=$(unzip -Z1 "$zip" | sort)
    [ "$names" = "$folder/BUILDINFO.txt"$'\n'"$folder/LICENSE.txt"$'\n'"$folder/README.txt"$'\n'"$folder/kalmiro.exe" ] ||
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
    grep -qF "start \"\" /wait kalmiro \$7ff" "$readme" || fail "README.txt lacks the cmd example"
    cmp -s "$work/unpacked/$folder/LICENSE.txt" <(sed 's/$/\r/' "$sources/LICENSE") ||
      fail "LICENSE.txt is not LICENSE with CR LF line ends"
    buildinfo=$work/unpacked/$folder/BUILDINFO.txt
    [ "$(grep -c $'\r$' "$buildinfo")" = "$(wc -l <"$buildinfo")" ] ||
      fail "BUILDINFO.txt has lines without CR LF"
    exe=$work/unpacked/$folder/kalmiro.exe
    # The linker writes SOURCE_DATE_EPOCH into the exe's header.
    facts=$("$4" "$exe") || exit 1
    check_buildinfo "$buildinfo" "$build" "$(sed -n 's/^time-stamp //p' <<<"$facts")" \
      libkernel32.a
    for fact in "machine i386" "subsystem gui" "stripped yes"; do
      grep -qx "$fact" <<<"$facts" ||
        fail "kalmiro.exe is not a stripped 32-bit GUI executable: no '$fact'"
    done
    check_test16 "$(dirname "$0")/wine_run.sh" "$exe"
    ;;

  *)
    echo "usage: $0 deb BUILD SOURCES [DEB DEB_BUILD] | zip BUILD SOURCES" >&2
    exit 2
    ;;
esac
exit_with_failures
