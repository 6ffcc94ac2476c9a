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
# No .NET or HTML engine: the program needs neither, and their installers want a display.
export WINEDLLOVERRIDES="mscoree,mshtml="

case $action in
  start)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wineboot --init
    # The tests read the error report from a relay trace of this one call.
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxA /f
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
