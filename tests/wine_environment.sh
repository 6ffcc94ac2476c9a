# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The environment of every wine run of the tests, for the prefix that WINEPREFIX names: sourced
# by wine_prefix.sh, package_check.sh and wine_run.sh, the launcher of the Windows build's runs.
: "${WINEPREFIX:?the wine prefix}"
# Quiet unless the caller asks for a trace (the runner asks for the relay trace).
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
# Without a display nothing waits for a click: the error report would be a real message box.
unset DISPLAY WAYLAND_DISPLAY
# No .NET or HTML engine: the program needs neither, and their installers want a display. No
# menu builder, which would write menu entries and icons into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's home and caches stay beside the prefix, in the build tree.
export HOME=$WINEPREFIX-home XDG_CACHE_HOME=$WINEPREFIX-home/.cache \
  XDG_CONFIG_HOME=$WINEPREFIX-home/.config XDG_DATA_HOME=$WINEPREFIX-home/.local/share
# The server makes its directory in TMPDIR, and every run must find it in the same place: the
# TMPDIR that the tests were started with, not the one of its own that each test runs in
# (tests/test_reaper.cpp). KALMIRO_OUTER_TMPDIR names it for every wine process, so that CI
# finds any that outlive the tests.
export KALMIRO_OUTER_TMPDIR=${KALMIRO_OUTER_TMPDIR:-${TMPDIR:-/tmp}}
export TMPDIR=$KALMIRO_OUTER_TMPDIR
# A user who may not write there (the runs as nobody, under a TMPDIR that only root may
# write, as CI's) keeps the server's directory in the home beside its prefix.
if [ ! -w "$TMPDIR" ]; then
  export TMPDIR=$HOME/tmp
  mkdir -p "$TMPDIR"
fi
# Some wines cannot take TMPDIR at all: Debian's wine 10 frees the environment's own string
# of TMPDIR (its temporary-directory patch), so that wineboot and even "wineserver -k" abort
# whenever it is set. A probe, kept beside the prefix, finds out: a wineserver that dies of a
# signal with TMPDIR set. Those wines start without TMPDIR and keep their server's directory
# in /tmp (or /run/user/UID); the prefix's file "wineserver" names it either way.
wine_probe=$WINEPREFIX-tmpdir-probe
if [ ! -f "$wine_probe" ]; then
  probe_directory=$(mktemp -d "$TMPDIR/wine-probe.XXXXXX")
  mkdir "$probe_directory/prefix"
  probe_status=0
  WINEPREFIX=$probe_directory/prefix TMPDIR=$probe_directory timeout 60 wineserver -k \
    </dev/null >/dev/null 2>&1 || probe_status=$?
  # 124 is the timeout's; any other status above 128 is a signal.
  if [ "$probe_status" -gt 128 ]; then
    echo breaks >"$probe_directory/answer"
  else
    echo works >"$probe_directory/answer"
  fi
  mv -f "$probe_directory/answer" "$wine_probe"
  rm -rf "$probe_directory"
  unset probe_directory probe_status
fi
if [ "$(cat "$wine_probe")" = breaks ]; then
  unset TMPDIR
fi
