#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fresh wine prefix for one run of the Windows tests: "start PREFIX" makes it and keeps its
# server running, so that each program start is quick; "stop PREFIX" ends the server and
# removes the prefix; "kill PREFIX" ends the server and every wine process of the prefix (the
# test reaper runs it when a Windows test is killed). Only this prefix's server is touched.
set -euo pipefail
action=$1
export WINEPREFIX=$2
# shellcheck source=tests/wine_environment.sh
. "$(dirname "$0")/wine_environment.sh"
# Every wait is bounded, within the tests' timeout.
bounded() {
  timeout --kill-after=10 120 "$@"
}
# The server's directory, which the prefix names, goes with the prefix: a name in TMPDIR (in
# /tmp for a wine started without it), or its full path.
remove_server_directory() {
  local name
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  case $name in
    wine-??????) rm -rf "${TMPDIR:-/tmp}/$name" ;;
    /*/wine-??????) rm -rf "$name" ;;
  esac
}
# Ends this prefix's server, which ends its processes too.
end_server() {
  bounded wineserver -k 2>/dev/null || true
}
remove_prefix() {
  end_server
  remove_server_directory
  rm -rf "$WINEPREFIX" "$HOME"
}
remove_prefix_on_failure() {
  local status=$?
  [ "$status" -eq 0 ] || remove_prefix
}

case $action in
  start)
    remove_prefix
    mkdir -p "$HOME"
    # A start that fails half-way leaves no server behind.
    trap 'remove_prefix_on_failure' EXIT
    bounded wineboot --init
    # The tests read the error report from a relay trace of this one call.
    bounded wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
      /d user32.MessageBoxA /f
    # The menu builder stays off for wine started without wine_environment.sh too.
    bounded wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ \
      /d '' /f
    bounded wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    ;;
  stop)
    remove_prefix
    rm -f "$wine_probe"
    ;;
  kill)
    end_server
    ;;
  *)
    echo "usage: $0 start|stop|kill PREFIX" >&2
    exit 2
    ;;
esac
