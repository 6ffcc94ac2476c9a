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
