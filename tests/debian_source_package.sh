#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package of packaging/debian as a distribution would, and checks it.
#   tests/debian_source_package.sh [SOURCES]
# `git archive` of the HEAD of SOURCES (without git, a copy of all but build/) is the orig
# tarball; packaging/debian goes at the unpacked tree's root as debian. Then dpkg-source builds
# the source package and `dpkg-buildpackage -us -uc -b` with the profile pkg.kalmiro.dynamic
# the binary ones, running the native suite on the dynamically linked program. lintian
# --pedantic must find nothing in either that the packaging does not override with its reason.
# The package must pass tests/package_check.sh, its program the hardening checks. Last, the
# source package is cross-built for i386 (`dpkg-buildpackage -a i386 -B`, nocheck: the static
# program), and that program, unpacked with dpkg-deb -x, must pass the autopkgtest's script
# (i386 programs run on an x86-64 kernel as they are). Nothing is installed. Everything, HOME
# and lintian's caches included, stays in one temporary directory.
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
# shellcheck source=tests/elf_facts.sh
. "$sources/tests/elf_facts.sh"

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
orig=$work/kalmiro_$upstream_version.orig.tar.gz
# As tools/make-release makes it: one commit gives the same bytes in any clone.
if git -C "$sources" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$sources" archive --format=tar.gz --prefix="kalmiro-$upstream_version/" -o "$orig" HEAD
else
  tar -C "$sources" --exclude=./build --sort=name --owner=0 --group=0 --numeric-owner \
    --transform="s|^\.|kalmiro-$upstream_version|" -czf "$orig" .
fi
tar -C "$work" -xzf "$orig"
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
step binary bash -c "cd '$tree' && DEB_BUILD_PROFILES=pkg.kalmiro.dynamic \
  DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-parallel=$(nproc)}' dpkg-buildpackage -us -uc -b"
grep -E '^[0-9]+% tests passed' "$work/binary.log" ||
  fail "dpkg-buildpackage ran no test suite"

# Every finding fails, pedantic ones too, unless the packaging overrides it with its reason.
# With --fail-on none, only lintian's own failure ends it with another code than 0. The
# packaging follows the policy of today's stable release (Debian 13's 4.7.2); an older
# release's lintian, which knows only its own policy, says newer-standards-version, which is
# about the checker's age and not about the package.
if ! TMPDIR=$work/tmp lintian --fail-on none --pedantic --display-level '>=pedantic' \
  --suppress-tags newer-standards-version \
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
# A dynamically linked, position-independent program with the hardening of dpkg-buildflags:
# read-only relocations resolved at start-up, and the stack protector.
elf_facts_in "$work"
facts=$(elf_facts "$program") || exit 1
{ grep -qx 'type pie' <<<"$facts" && grep -qx 'linking dynamic' <<<"$facts"; } ||
  fail "the packaged program is not a dynamically linked PIE: $(grep '^type\|^linking' <<<"$facts")"
grep -qx 'relro yes' <<<"$facts" || fail "the packaged program has no RELRO segment"
grep -qx 'bind-now yes' <<<"$facts" || fail "the packaged program is not bound now"
grep -qx 'dynamic-symbol __stack_chk_fail' <<<"$facts" ||
  fail "the packaged program has no stack protector"

# The package as tools/make-release's is checked, and its program run.
bash "$sources/tests/package_check.sh" deb "$work" "$sources" "$deb" \
  "$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" || fail "the dynamically linked package"

# The source package cross-built for i386, where size_t, long and time_t have 32 bits unless
# the build asks for more: the static program, as the project releases it.
cross=$work/cross
mkdir "$cross"
step cross-source bash -c "cd '$cross' && dpkg-source -x '$work/kalmiro_$version.dsc' tree"
step cross-binary bash -c "cd '$cross/tree' && DEB_BUILD_PROFILES=nocheck \
  DEB_BUILD_OPTIONS='nocheck ${DEB_BUILD_OPTIONS:-parallel=$(nproc)}' \
  dpkg-buildpackage -us -uc -a i386 -B"
cross_deb=$cross/kalmiro_${version}_i386.deb
dpkg-deb -x "$cross_deb" "$cross/root"
facts=$(elf_facts "$cross/root/usr/bin/kalmiro") || exit 1
for fact in "class 32" "data lsb" "machine i386" "type executable" "linking static"; do
  grep -qx "$fact" <<<"$facts" || fail "the i386 package's program: not '$fact'"
done
mkdir "$cross/autopkgtest"
AUTOPKGTEST_TMP=$cross/autopkgtest KALMIRO_PROGRAM=$cross/root/usr/bin/kalmiro \
  sh "$tree/debian/tests/reports" || fail "the autopkgtest failed against the i386 program"
# 64-bit file offsets reach the distribution's build too: the i386 program replaces a sparse
# file of 3 GiB, which a 32-bit off_t cannot even open.
cr=$(printf '\r')
truncate -s 3G "$cross/big.txt"
(cd "$cross" && "$cross/root/usr/bin/kalmiro" 1 big.txt) ||
  fail "the i386 program did not replace a file of 3 GiB"
[ "$(sed -n 2p "$cross/big.txt")" = "//  Count  :  73586$cr" ] ||
  fail "the i386 program's report over a file of 3 GiB: $(sed -n 2p "$cross/big.txt" | od -c | head -n 2)"
rm -f "$cross/big.txt"
exit_with_failures
