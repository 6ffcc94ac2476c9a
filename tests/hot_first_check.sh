#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The link order script (cmake/hot_first.ld.in) against the link it ordered: every archive
# member it names is in an archive of that link, and in the link map every line of the script
# took at least one input section into .text.hot or .rodata.hot, so that no line has gone dead.
set -euo pipefail
script=$1
map=$2
ar=$3

# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

[ -s "$map" ] || { echo "no link map at $map" >&2; exit 1; }

# The script's lines: "SECTION PATTERN", e.g. ".text.hot *libc.a:libc-start.o(.text .text.*)".
listed=$(awk '/^ *\.[a-z.]+ *:/ { section = $1; next }
              section != "" && /^ +\*[^ ]*\(/ { sub(/^ +/, ""); print section, $0 }
              /^ *}/ { section = "" }' "$script")
[ -n "$listed" ] || fail "no input section lines found in $script"

# The map's view of the same lines: "SECTION COUNT PATTERN", COUNT the input sections that the
# line placed. An output section starts in the first column; the script's line is echoed under
# it, then each input section it took (a name starting with a dot, the size on the same or the
# next line).
placed=$(awk '/^[^ ]/ { if (pattern != "") print section, count, pattern; pattern = "";
                        section = ($1 == ".text.hot" || $1 == ".rodata.hot") ? $1 : ""; next }
              section == "" { next }
              /^ \*fill\*/ { next }
              /^ \*/ { if (pattern != "") print section, count, pattern;
                       pattern = substr($0, 2); count = 0; next }
              /^ \./ { count++ }
              END { if (pattern != "") print section, count, pattern }' "$map")

declare -A taken
while read -r section count pattern; do
  taken["$section $pattern"]=$count
done <<<"$placed"

# The inputs of the link: the archives and the plain objects, as the map names them.
mapfile -t archives < <(awk '/^LOAD .*\.a$/ { print $2 }' "$map")
mapfile -t objects < <(awk '/^LOAD .*\.o$/ { print $2 }' "$map")
[ "${#archives[@]}" -gt 0 ] || fail "the map at $map names no archive"
declare -A members
for archive in "${archives[@]}"; do
  # An archive that ar cannot read is a linker script (libm.a groups libm-2.36.a and libmvec.a,
  # which the map loads in their turn): it has no members of its own.
  if list=$("$ar" t "$archive" 2>/dev/null); then
    members[$archive]=$'\n'$list$'\n'
  else
    members[$archive]=
  fi
done

while read -r section line; do
  pattern=${line%%(*}
  if [[ $pattern == *:* ]]; then
    archive_glob=${pattern%%:*}
    member=${pattern#*:}
    found=no
    matching=()
    for archive in "${archives[@]}"; do
      # shellcheck disable=SC2053 # the script's pattern is a glob
      if [[ $archive == $archive_glob ]]; then
        matching+=("$archive")
        if [ "$member" = "*" ] || [[ ${members[$archive]} == *$'\n'"$member"$'\n'* ]]; then
          found=yes
        fi
      fi
    done
    if [ "${#matching[@]}" -eq 0 ]; then
      fail "$pattern: no archive of the link matches $archive_glob"
    elif [ $found = no ]; then
      fail "$pattern: $member is in none of ${matching[*]}"
    fi
  else
    found=no
    for object in "${objects[@]}"; do
      # shellcheck disable=SC2053
      [[ $object == $pattern ]] && found=yes
    done
    [ $found = yes ] || fail "$pattern: no object of the link matches it"
  fi
  count=${taken["$section $line"]:-}
  if [ -z "$count" ]; then
    fail "$line: the map's $section does not show the line (was the script used?)"
  elif [ "$count" -eq 0 ]; then
    fail "$line: placed nothing in $section; the member lacks that section here: drop the line"
  fi
done <<<"$listed"

exit_with_failures
