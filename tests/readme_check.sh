#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The READMEs work where their readers type them:
#   linux FILE...          a shell never sees "?" or "/?" unquoted after the program's name;
#   user FILE              the users' README also holds no set-up from source;
#   windows FILE VERSION   README.txt fits an 80-column console (79 characters a line, the
#                          version filled in), starts the program the way that survives a
#                          quoted path, keeps single quotes out of cmd, and quotes names with
#                          blanks for PowerShell's -ArgumentList.
set -euo pipefail
export LC_ALL=C
action=$1
shift

# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

# "kalmiro ?" or "kalmiro /?": a shell expands the "?" to any one-letter name it finds.
check_help_words_quoted() {
  local file=$1 unquoted
  unquoted=$(grep -nE "kalmiro +/?[?]( |\`|$)" "$file" || true)
  [ -z "$unquoted" ] || fail "$file shows ? or /? unquoted, which the shell expands:
$unquoted"
}

case $action in
  linux)
    for file in "$@"; do
      check_help_words_quoted "$file"
    done
    ;;

  user)
    file=$1
    check_help_words_quoted "$file"
    # Set-up, build and test commands, the source tree's files and links into it.
    source_lines=$(grep -nE 'install-prerequisites|cmake|build/|\.ci/|doc/|\]\(|from source -->' \
                   "$file" || true)
    [ -z "$source_lines" ] || fail "$file speaks of the sources:
$source_lines"
    grep -q 'man kalmiro' "$file" || fail "$file does not point to man kalmiro"
    for heading in Usage "The report" "The help file" "Exit codes and errors"; do
      grep -qx "## $heading" "$file" || fail "$file has no section $heading"
    done
    ;;

  windows)
    file=$1
    version=$2
    wide=$(sed "s/@PROJECT_VERSION@/$version/g" "$file" |
           awk 'length > 79 { print NR ": " length " characters" }')
    [ -z "$wide" ] || fail "$file has lines wider than 79 characters:
$wide"
    # The examples: the indented lines that cmd or PowerShell runs.
    cmd_lines=$(grep -nE '^    (start|for|cd|echo) ' "$file" || true)
    [ -n "$cmd_lines" ] || fail "$file shows no cmd example"
    # start takes its first quoted word as the window's title, so a quoted program path needs
    # the empty title before it.
    bare_start=$(grep -nE 'start +/|^ +(.* )?start +[^" ]' "$file" || true)
    [ -z "$bare_start" ] || fail "$file starts the program without the empty title (start \"\" /wait):
$bare_start"
    grep -qF 'start "" /wait' "$file" || fail "$file lacks the form start \"\" /wait"
    quoted=$(grep -E "'" <<<"$cmd_lines" || true)
    [ -z "$quoted" ] || fail "$file has single quotes in a cmd line, which cmd keeps:
$quoted"
    # Start-Process joins -ArgumentList with blanks and adds no quotes of its own.
    blank_names=$( { grep -E 'ArgumentList' "$file" || true; } | grep -oE "'[^']*'" |
                   grep -E ' ' | grep -vE "^'\".*\"'$" || true)
    [ -z "$blank_names" ] || fail "$file passes a name with blanks to -ArgumentList unquoted:
$blank_names"
    ! grep -q 'apt-get' "$file" || fail "$file speaks of apt-get"
    ;;

  *)
    echo "usage: $0 linux FILE... | user FILE | windows FILE VERSION" >&2
    exit 2
    ;;
esac
exit_with_failures
