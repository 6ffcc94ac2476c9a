#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands, as README.md writes them, on another Debian release: in a fresh
# minbase chroot of that release holding only git, made with debootstrap from this machine's
# Debian mirror, in a fresh clone of the commit that SOURCE's HEAD names. The chroot runs in a
# private mount namespace and a PID namespace of its own, so that /proc, /dev and /sys go when
# it ends, with every process left in it, and is removed afterwards. Needs root.
# Usage: tests/readme_in_chroot.sh [--accept-expired-index] SUITE SOURCE (trixie for Debian
# 13, say). --accept-expired-index lets apt-get in the chroot, and only there, take a suite's
# index past its Valid-Until date, as a mirror's snapshot of sid serves it.
set -euo pipefail
accept_expired_index=no
if [ "${1:-}" = --accept-expired-index ]; then
  accept_expired_index=yes
  shift
fi
suite=${1:?the Debian suite, e.g. trixie}
source_tree=${2:?the git tree whose HEAD is tested}
commit=$(git -C "$source_tree" rev-parse HEAD)

# The set-up, build and test commands of the README's "Build and run", word for word.
mapfile -t commands < <(awk '/^## / { inside = ($0 == "## Build and run") } inside' \
  "$source_tree/README.md" | sed -n 's/^    \(tools\/install-prerequisites .*\)$/\1/p')
if [ "${#commands[@]}" -ne 2 ]; then
  echo "readme_in_chroot: README.md's \"Build and run\" holds ${#commands[@]} command lines" \
    "that start with tools/install-prerequisites, not 2" >&2
  exit 1
fi

# The main Debian archive that apt-get on this machine uses.
# shellcheck disable=SC2016 # the format of apt-get, not the shell
mirror=$(apt-get indextargets --format '$(LABEL) $(IDENTIFIER) $(REPO_URI)' |
  awk '$1 == "Debian" && $2 == "Packages" { print $3; exit }')
if [ -z "$mirror" ]; then
  echo "readme_in_chroot: apt-get on this machine names no Debian archive" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kalmiro-chroot.XXXXXX")
root=$work/root
# Nothing is mounted in the chroot outside the namespace, so it goes as a plain tree.
trap 'rm -rf --one-file-system "$work"' EXIT

start=$SECONDS
echo "readme_in_chroot: debootstrap $suite from $mirror"
debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$root" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || {
  cat "$work/debootstrap.log" >&2
  exit 1
}
if [ "$accept_expired_index" = yes ]; then
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99accept-expired-index"
fi
git clone -q --no-hardlinks "$source_tree" "$root/root/kalmiro"
git -C "$root/root/kalmiro" checkout -q --detach "$commit"
echo "readme_in_chroot: chroot of $suite made in $((SECONDS - start)) s; commit $commit"

# The namespace's first process mounts what the commands need and runs them as a user's shell
# would, with a plain environment.
# shellcheck disable=SC2016 # expanded by the inner shell
inside='
set -euo pipefail
root=$1
shift
# The root of the chroot a mount point, as the root of a system is: the tests that hide /proc
# in a mount namespace of their own need it.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
for command in "$@"; do
  echo "readme_in_chroot: $command"
  started=$SECONDS
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$root" /bin/bash -euo pipefail -c "cd /root/kalmiro && $command"
  echo "readme_in_chroot: passed in $((SECONDS - started)) s"
done
'
status=0
unshare --mount --propagation private --pid --fork bash -c "$inside" bash "$root" \
  "${commands[@]}" || status=$?

if grep -q " $root/" /proc/self/mountinfo; then
  echo "readme_in_chroot: something is still mounted in $root" >&2
  exit 1
fi
[ "$status" -eq 0 ] || echo "readme_in_chroot: the README's commands failed on $suite" >&2
echo "readme_in_chroot: $suite done in $((SECONDS - start)) s"
exit "$status"
