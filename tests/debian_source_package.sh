#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package of packaging/debian as a distribution would, and checks it.
#   tests/debian_source_package.sh [SOURCES]
# A copy of the tree of SOURCES (its git files, committed or not, or without git all but
# build/) becomes the orig tarball; packaging/debian goes at the copy's root as debian. Then
# dpkg-source builds the source package and `dpkg-buildpackage -us -uc -b` the binary ones,
# running the native suite on the dynamically linked program. lintian --pedantic must find
# nothing in either that the packaging does not override with its reason. The program,
# unpacked from the package with dpkg-deb -x (nothing is installed), must pass the
# autopkgtest's script, and the CPack .deb of that same build tree the package check.
# Everything, HOME and lintian's caches included, stays in one temporary directory.
set -euo pipefail
export LC_ALL=C
sources=$(cd "${1:-.}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kalmiro-debian.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The suite runs the program as an unprivileged user too, who must reach the build tree.
chmod 755 "$work"
mkdir "$work/home" "$work/tmp"
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share
unset SOURCE_DATE_EPOCH

# shellcheck source=tests/fail.sh
. "$sources/tests/fail.sh"

# Its build dependencies, in Debian's own form, are packages of the one list of the set-up.
prerequisites=$("$sources/tools/install-prerequisites" --list --tests)
while read -r package; do
  grep -q "^  ${package%-compat} " <<<"$prerequisites" ||
    fail "packaging/debian/control builds with $package, which tools/install-prerequisites lacks"
done < <(sed -n '/^Build-Depends:/,/^[^ ]/s/^ \([^ ,(]*\).*/\1/p' \
  "$sources/packaging/debian/control")

version=$(dpkg-parsechangelog -l "$sources/packaging/debian/changelog" -S Version)
upstream_version=${version%-*}
architecture=$(dpkg --print-architecture)
tree=$work/kalmiro-$upstream_version
mkdir "$tree"
if git -C "$sources" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # A file deleted but not yet committed is listed and cannot be read: it is left out.
  (cd "$sources" && git ls-files -z --cached --others --exclude-standard) |
    tar -C "$sources" --null --files-from=- --ignore-failed-read -cf - 2>/dev/null |
    tar -C "$tree" -xf -
else
  tar -C "$sources" --exclude=./build -cf - . | tar -C "$tree" -xf -
fi
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner -cJf \
  "$work/kalmiro_$upstream_version.orig.tar.xz" "kalmiro-$upstream_version"
cp -r "$tree/packaging/debian" "$tree/debian"

# Runs a step with its output in a log, which is shown only when the step fails.
step() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log" >&2
    echo "debian source package: $name failed: $*" >&2
    exit 1
  fi
}
step source bash -c "cd '$work' && dpkg-source --build 'kalmiro-$upstream_version'"
# The build and its tests use every core the caller allows.
step binary bash -c "cd '$tree' &&
  DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-parallel=$(nproc)}' dpkg-buildpackage -us -uc -b"
grep -E '^[0-9]+% tests passed' "$work/binary.log" ||
  fail "dpkg-buildpackage ran no test suite"

# Every finding fails, pedantic ones too, unless the packaging overrides it with its reason.
# With --fail-on none, only lintian's own failure ends it with another code than 0.
if ! TMPDIR=$work/tmp lintian --fail-on none --pedantic --display-level '>=pedantic' \
  "$work/kalmiro_$version.dsc" "$work/kalmiro_${version}_$architecture.changes" \
  >"$work/lintian" 2>&1; then
  cat "$work/lintian" >&2
  fail "lintian could not check the packages"
elif grep -E '^[EWIPX]: ' "$work/lintian" >&2; then
  fail "lintian has findings"
fi

deb=$work/kalmiro_${version}_$architecture.deb
root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/kalmiro
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k 3)
expected="-rwxr-xr-x root/root ./usr/bin/kalmiro
-rw-r--r-- root/root ./usr/share/doc/kalmiro/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kalmiro/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/kalmiro
-rw-r--r-- root/root ./usr/share/man/man1/kalmiro.1.gz"
[ "$contents" = "$expected" ] || fail "package contents differ:
$(diff <(echo "$expected") <(echo "$contents") || true)"
# A dynamically linked, position-independent program with the hardening of dpkg-buildflags:
# read-only relocations resolved at start-up, and the stack protector.
case $(file -b "$program") in
  *"pie executable"*"dynamically linked"*) ;;
  *) fail "the packaged program is not a dynamically linked PIE: $(file -b "$program")" ;;
esac
readelf -W -l "$program" | grep -q GNU_RELRO || fail "the packaged program has no RELRO segment"
readelf -W -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "the packaged program is not bound now"
readelf -W --dyn-syms "$program" | grep -q __stack_chk_fail ||
  fail "the packaged program has no stack protector"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  grep -q "$library (>= " <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The autopkgtest's script, as autopkgtest runs it: in its own empty directory.
mkdir "$work/autopkgtest"
AUTOPKGTEST_TMP=$work/autopkgtest KALMIRO_PROGRAM=$program sh "$tree/debian/tests/reports" ||
  fail "the autopkgtest failed against the unpacked program"

# The CPack .deb of the same dynamically linked build.
bash "$sources/tests/package_check.sh" deb "$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" \
  "$tree" || fail "the CPack package of the dynamically linked build"
exit_with_failures
