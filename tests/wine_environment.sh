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
# (tests/test_reaper.cpp).
export TMPDIR=${KALMIRO_OUTER_TMPDIR:-${TMPDIR:-/tmp}}
