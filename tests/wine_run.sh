#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs wine in the tests' environment for the prefix that WINEPREFIX names: the launcher of the
# Windows build's runs. It becomes wine, so the runner's process group and parent-death signal
# reach the program.
set -euo pipefail
# shellcheck source=tests/wine_environment.sh
. "$(dirname "$0")/wine_environment.sh"
exec wine "$@"
