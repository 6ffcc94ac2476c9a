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
# Every wine process starts without TMPDIR, whatever the wine. Debian's wines make the server's
# directory in TMPDIR (their temporary-directory patch), and some cannot take it at all: sid's
# and Debian 13's wine 10 free the environment's own string, so that wineboot aborts whenever
# it is set. Without it the server's directory is in /tmp (or /run/user/UID), the same for
# every run of the prefix, and the prefix's file "wineserver" names it for its removal.
# KALMIRO_OUTER_TMPDIR names the TMPDIR that the tests were started with (not the one of its
# own that each test runs in, tests/test_reaper.cpp) for every wine process, so that CI finds
# any that outlive the tests.
export KALMIRO_OUTER_TMPDIR=${KALMIRO_OUTER_TMPDIR:-${TMPDIR:-/tmp}}
unset TMPDIR
# The wine server, which the scripts end, wait for and keep running. Debian 12's and 13's wine
# put it on PATH; sid's has it only beside each loader, in /usr/lib/TRIPLET/wine/, and as the
# launcher that it dropped did, the 64-bit one goes first, the server that its wine starts.
wine_server=$(command -v wineserver || true)
if [ -z "$wine_server" ]; then
  for wine_server in "/usr/lib/$(uname -m)-linux-gnu/wine/wineserver" /usr/lib/*/wine/wineserver
  do
    [ ! -x "$wine_server" ] || break
  done
fi
