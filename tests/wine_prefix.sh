#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fresh wine prefix for one run of the Windows tests: "start PREFIX" makes it and keeps its
# server running, so that each program start is quick; "stop PREFIX" ends the server and
# removes the prefix; "kill PREFIX" ends the server and every wine process of the prefix (the
# test reaper runs it when a Windows test is killed). Only this prefix's server is touched.
# Run as root, each does the same with PREFIX-nobody, the prefix of the runs as the
# unprivileged user nobody, which wine lets use only a prefix of its own.
set -euo pipefail
action=$1
export WINEPREFIX=$2
script=$(realpath "$0")
# shellcheck source=tests/wine_environment.sh
. "$(dirname "$0")/wine_environment.sh"
# Every wait is bounded, within the tests' timeout.
bounded() {
  timeout --kill-after=10 120 "$@"
}
# The server's directory, which the prefix names, goes with the prefix: a name in /tmp (wine
# starts without TMPDIR), or its full path.
remove_server_directory() {
  local name
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  case $name in
    wine-??????) rm -rf "/tmp/$name" ;;
    /*/wine-??????) rm -rf "$name" ;;
  esac
}
# Ends this prefix's server, which ends its processes too.
end_server() {
  bounded "$wine_server" -k 2>/dev/null || true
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

# The prefix of nobody's runs, when this runs as root and the system has the user; "" else.
unprivileged_prefix() {
  if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    echo "$WINEPREFIX-nobody"
  fi
}
# Runs this script as nobody with the ACTION on the prefix of nobody's runs.
as_nobody() {  # as_nobody ACTION
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    bash "$script" "$1" "$(unprivileged_prefix)"
}

# The prefix of nobody's runs is stopped and killed with this one. Its server is nobody's;
# root removes what is left.
nobody_prefix=$(unprivileged_prefix)
if [ -n "$nobody_prefix" ] && [ -d "$nobody_prefix" ]; then
  case $action in
    stop)
      as_nobody kill || true
      bash "$script" stop "$nobody_prefix"
      ;;
    kill)
      as_nobody kill || true
      ;;
  esac
fi

case $action in
  start)
    remove_prefix
    mkdir -p "$HOME"
    # A start that fails half-way leaves no server behind.
    trap 'remove_prefix_on_failure' EXIT
    if [ -n "$nobody_prefix" ]; then
      # The folders that nobody may not make beside the build tree's, made for it; its prefix
      # is made while this one is.
      [ ! -d "$nobody_prefix" ] || as_nobody kill || true
      bash "$script" stop "$nobody_prefix"
      mkdir "$nobody_prefix" "$nobody_prefix-home"
      chown nobody:"$(id -g nobody)" "$nobody_prefix" "$nobody_prefix-home"
      as_nobody initialise &
      unprivileged_start=$!
    fi
    bash "$script" initialise "$WINEPREFIX"
    if [ -n "$nobody_prefix" ] && ! wait "$unprivileged_start"; then
      echo "wine_prefix.sh: no prefix for nobody's runs; they will be skipped" >&2
      bash "$script" stop "$nobody_prefix"
    fi
    ;;
  initialise)
    bounded wineboot --init
    # The tests read the error report from a relay trace of this one call.
    bounded wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
      /d user32.MessageBoxA /f
    # The menu builder stays off for wine started without wine_environment.sh too.
    bounded wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ \
      /d '' /f
    bounded "$wine_server" -w
    "$wine_server" -p </dev/null >/dev/null 2>&1
    ;;
  stop)
    remove_prefix
    ;;
  kill)
    end_server
    ;;
  *)
    echo "usage: $0 start|stop|kill|initialise PREFIX" >&2
    exit 2
    ;;
esac
