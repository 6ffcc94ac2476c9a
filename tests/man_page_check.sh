#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The man page lints clean ("lint PAGE"), and agrees with the program ("agrees PAGE FACTS"):
# it shows every form of the dispatch, the last block, the two file names, and every file
# error code that the program knows, each with the message it shows for it, as the test
# program FACTS prints them from the program's own tables.
set -euo pipefail
action=$1
page=$2
facts_program=${3:-}

# The page as a reader sees it, without the overstrike of bold and underline.
render() {
  mandoc -T ascii "$page" | sed 's/.\x08//g'
}

# The rendered lines of one top-level section.
section() {
  render | awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside'
}

# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

case $action in
  lint)
    findings=$( { mandoc -T lint -W style "$page" || true; } 2>&1;
                groff -man -ww -z "$page" 2>&1 )
    if [ -n "$findings" ]; then
      echo "$findings" >&2
      exit 1
    fi
    ;;

  agrees)
    synopsis=$(section SYNOPSIS)
    description=$(section DESCRIPTION)
    files=$(section FILES)
    diagnostics=$(section DIAGNOSTICS)

    # The words, the last block, the file names and the codes with their messages, as the
    # program's own tables give them.
    facts=$("$facts_program")
    # An array, never an unquoted list: "?" would match any one-letter name in the directory.
    mapfile -t words < <(sed -n 's/^word //p' <<<"$facts")
    [ "${#words[@]}" -gt 0 ] || fail "the facts program names no dispatch words"
    # The forms as typed in a shell: a word that the shell would expand ("?", "/?") in single
    # quotes.
    forms=$(sed -E 's/^ +//; s/ \[outputfilename\]$//' <<<"$synopsis")
    for word in "${words[@]}" nnn ""; do
      form=kalmiro
      case $word in
        "") ;;
        *[?*[]*) form="kalmiro '$word'" ;;
        *) form="kalmiro $word" ;;
      esac
      grep -qxF -- "$form" <<<"$forms" || fail "SYNOPSIS lacks the form: $form"
    done
    for word in "${words[@]}"; do
      grep -qF -- "$word" <<<"$description" || fail "DESCRIPTION does not explain $word"
    done
    # Nowhere does the page show a help word unquoted after the program's name.
    unquoted=$(render | grep -nE "kalmiro +/?[?]( |$)" || true)
    [ -z "$unquoted" ] || fail "the page shows ? or /? unquoted, which the shell expands:
$unquoted"

    last_block=$(sed -n 's/^last_block //p' <<<"$facts")
    [ -n "$last_block" ] || fail "the facts program gives no last block"
    grep -q "from 0 to $last_block\b" <<<"$description" ||
      fail "DESCRIPTION does not give the blocks as 0 to $last_block"

    while read -r name; do
      grep -Eq "^ +$name$" <<<"$files" || fail "FILES lacks $name"
    done < <(sed -n 's/^file //p' <<<"$facts")

    declare -A message
    while read -r code text; do
      message[$code]=$text
    done < <(sed -n 's/^code //p' <<<"$facts")
    [ "${#message[@]}" -gt 2 ] || fail "the facts program names no error codes"

    # The codes of the Windows build: those that the POSIX layer never gives must be entries
    # that say they are Windows's.
    declare -A windows_only
    while read -r code where text; do
      [ "$where" = also ] || windows_only[$code]=1
      message[$code]=$text
    done < <(sed -n 's/^windows_code //p' <<<"$facts")
    [ "${#windows_only[@]}" -gt 0 ] || fail "the facts program names no Windows-only codes"

    # Each code is a tagged entry of DIAGNOSTICS whose text starts with the message shown.
    for code in $(printf '%s\n' "${!message[@]}" | sort -un); do
      expected=${message[$code]}
      entry=$(grep -E "^ +$code +" <<<"$diagnostics" | head -n 1 |
              sed -E "s/^ +$code +//" || true)
      if [ -z "$entry" ]; then
        fail "DIAGNOSTICS has no entry for error code $code"
      elif [ "${entry#"$expected."}" = "$entry" ]; then
        fail "DIAGNOSTICS entry $code starts \"$entry\", not with \"$expected.\""
      fi
      # The whole entry: its tag line and the indented lines up to the next tag.
      text=$(awk -v code="$code" '$1 == code && /^ +[0-9]+ +/ { inside = 1; print; next }
                                  inside && /^ +[0-9]+ +[A-Z]/ { exit } inside' <<<"$diagnostics")
      if [ -n "${windows_only[$code]:-}" ] && ! tr '\n' ' ' <<<"$text" | grep -q 'Windows'; then
        fail "DIAGNOSTICS entry $code, which only Windows gives, does not say so"
      fi
    done
    ;;

  *)
    echo "usage: $0 lint|agrees PAGE [FACTS_PROGRAM]" >&2
    exit 2
    ;;
esac
exit_with_failures
