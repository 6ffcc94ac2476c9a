# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the check scripts: fail MESSAGE records a failure and goes on, so that one run
# shows every finding; exit_with_failures ends the script with 1 if there was any.
failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}
exit_with_failures() {
  exit $((failures > 0))
}
# The trap of a script's scratch directories: removes them when the script ends, unless
# KALMIRO_KEEP_TEST_DIRECTORIES is set; a script that failed says how to keep them.
keep_or_remove() {
  local status=$?
  if [ -n "${KALMIRO_KEEP_TEST_DIRECTORIES:-}" ]; then
    echo "kept: $*" >&2
  else
    rm -rf "$@"
    [ "$status" -eq 0 ] || echo "removed $*; KALMIRO_KEEP_TEST_DIRECTORIES=1 keeps them" >&2
  fi
}
