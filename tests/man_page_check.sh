#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The man page lints clean ("lint PAGE"), and agrees with the program ("agrees PAGE FACTS"):
# it shows every form of the dispatch, the last block, the two file names, and every file
# error code that the program knows, each with the message it shows for it, as the test
# program FACTS prints them from the program's own tables. Its errno table and that of the
# development notes hold the rows of the program's own ("errno-table PAGE FACTS NOTES").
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

  errno-table)
    notes=$4
    # A row as "CODE NAME...": the code, then the errno names its text holds, sorted. A row
    # without a name is the write that takes no byte, or "any other".
    errno_rows() {
      while read -r code text; do
        printf '%s\n' "$code $(grep -oE '\bE[A-Z0-9]{2,}\b' <<<"$text" | sort | tr '\n' ' ')"
      done | sed 's/ *$//' | sort
    }
    expected=$("$facts_program" | sed -n 's/^errno_row //p' | errno_rows)
    [ "$(wc -l <<<"$expected")" -gt 2 ] || fail "the facts program gives no errno table"

    # The man page's table: the subsection of DIAGNOSTICS, a tagged entry a code, whose text
    # may go on over more lines.
    page_rows=$(section DIAGNOSTICS |
      awk '/^   Errors of the system on Linux$/ { inside = 1; next }
           !inside || !NF { next }
           /^ +[0-9]+ +/ { if (row != "") print row; row = $0; next }
           row != "" { row = row " " $0 }
           END { if (row != "") print row }' | errno_rows)
    # The notes' table: the rows of the Markdown table under "## The errno table", each
    # with the message shown, which must be the program's for its code.
    table=$(awk '/^## / { inside = ($0 == "## The errno table"); next }
                 inside && /^\| / && !/^\| errno \|/' "$notes")
    notes_rows=$(awk -F' *[|] *' '{ print $3, $2 }' <<<"$table" | errno_rows)
    declare -A message
    while read -r code text; do
      message[$code]=$text
    done < <("$facts_program" | sed -n 's/^code //p')
    while IFS='|' read -r _ _ code shown _; do
      code=$(sed 's/^ *//; s/ *$//' <<<"$code")
      shown=$(sed 's/^ *//; s/ *$//' <<<"$shown")
      [ "$shown" = "${message[$code]:-}" ] ||
        fail "$notes: the row of code $code shows \"$shown\", the program \"${message[$code]:-}\""
    done <<<"$table"

    for document in "$page" "$notes"; do
      if [ "$document" = "$notes" ]; then rows=$notes_rows; else rows=$page_rows; fi
      while read -r row; do
        fail "$document: the errno table lacks the program's row: $row"
      done < <(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$rows"))
      while read -r row; do
        fail "$document: the errno table has a row the program lacks: $row"
      done < <(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$rows"))
    done
    ;;

  *)
    echo "usage: $0 lint|agrees PAGE [FACTS_PROGRAM] | errno-table PAGE FACTS_PROGRAM NOTES" >&2
    exit 2
    ;;
esac
exit_with_failures
