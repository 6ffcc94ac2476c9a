#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fresh wine prefix for one run of the Windows tests: "start PREFIX" makes it and keeps its
# server running, so that each program start is quick; "stop PREFIX" ends the server and
# removes the prefix.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
# Without a display nothing waits for a click.
unset DISPLAY WAYLAND_DISPLAY
# No .NET or HTML engine: the program needs neither, and their installers want a display. No
# menu builder, which would write menu entries and icons into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's home and caches stay beside the prefix, in the build tree. TMPDIR stays the tests': the
# server makes its directory there and every program run must find it in the same place.
home=$WINEPREFIX-home
export HOME=$home XDG_CACHE_HOME=$home/.cache XDG_CONFIG_HOME=$home/.config \
  XDG_DATA_HOME=$home/.local/share
# The server's directory in TMPDIR, which the prefix names, goes with the prefix.
remove_server_directory() {
  local name
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  case $name in
    wine-??????) rm -rf "${TMPDIR:-/tmp}/$name" ;;
  esac
}

case $action in
  start)
    wineserver -k 2>/dev/null || true
    remove_server_directory
    rm -rf "$WINEPREFIX" "$home"
    mkdir -p "$home"
    wineboot --init
    # The tests read the error report from a relay trace of this one call.
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxA /f
    # The menu builder stays off for the runs of the tests too, which do not set the variable.
    wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    remove_server_directory
    rm -rf "$WINEPREFIX" "$home"
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
