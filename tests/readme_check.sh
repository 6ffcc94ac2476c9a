#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The READMEs work where their readers type them:
#   linux FILE...          a shell never sees "?" or "/?" unquoted after the program's name;
#   user FILE              the users' README also holds no set-up from source;
#   windows FILE VERSION   README.txt fits an 80-column console (79 characters a line, the
#                          version filled in), starts the program the way that survives a
#                          quoted path, keeps single quotes out of cmd, and quotes names with
#                          blanks for PowerShell's -ArgumentList;
#   cmd FILE EXE NATIVE FINDSTR
#                          README.txt's cmd examples, typed into wine's cmd (in the prefix
#                          that WINEPREFIX names) in the order of the file, each in the folder
#                          that the file says, write the reports that NATIVE writes but for
#                          line 1 and the time, and the sum of the count lines is the number
#                          of primes of the blocks. The loops over all blocks stop at block
#                          15; where wine's findstr is not Windows's, FINDSTR, a stand-in for the
#                          options that the file uses, takes its place in the folder of the
#                          examples; certutil, which wine only stubs, and PowerShell, which
#                          wine lacks, are left to reading;
#   scripts FILE PAGE PROGRAM
#                          the script checks that FILE marks with a line "<!-- the README
#                          check runs the commands below -->", run as typed with PROGRAM as
#                          kalmiro on PATH, name what failed and nothing else: the blocks of
#                          the all-blocks loop (0 to 3 here) whose runs a file size limit
#                          cut, the reports cut short, a word that is no range; and the man
#                          page PAGE shows each of their lines.
set -euo pipefail
export LC_ALL=C
action=$1
shift

# shellcheck source=tests/fail.sh
. "$(dirname "$0")/fail.sh"

# The words that start the lines of cmd's examples; "@for" is the line of a .bat file.
cmd_words='start|for|@for|cd|echo|mkdir|copy|certutil|set|findstr'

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
    cmd_lines=$(grep -nE "^    ($cmd_words) " "$file" || true)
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

  cmd)
    file=$1
    exe=$(realpath "$2")
    native=$(realpath "$3")
    findstr_standin=$(realpath "$4")
    # In the test's own TMPDIR, before wine's environment names the outer one.
    work=$(mktemp -d "${TMPDIR:-/tmp}/readme_cmd.XXXXXX")
    trap 'keep_or_remove "$work"' EXIT
    # shellcheck source=tests/wine_environment.sh
    . "$(dirname "$0")/wine_environment.sh"
    # shellcheck source=tests/report_header.sh
    . "$(dirname "$0")/report_header.sh"
    bounded() {
      timeout --kill-after=10 60 "$@"
    }
    # wine's output goes into files: services that wine starts on the way keep it open after
    # the run, and ctest would wait for them.
    windows_folder() {  # windows_folder NAME: the Unix path of a folder that cmd names
      bounded wine cmd /c echo "$1" >"$work/name.txt" 2>>"$work/wine.log"
      bounded wine winepath -u "$(tr -d '\r' <"$work/name.txt")" >"$work/path.txt" \
        2>>"$work/wine.log"
      tr -d '\r' <"$work/path.txt"
    }
    kalmiro_folder="$(windows_folder '%USERPROFILE%')/Kalmiro"
    documents="$(windows_folder '%USERPROFILE%\Documents')"
    trap 'keep_or_remove "$work" "$kalmiro_folder" "$documents/block1.txt"' EXIT
    [ ! -e "$kalmiro_folder" ] || fail "$kalmiro_folder is there before the examples"
    # The unpacked zip's folder, where the examples start.
    unpacked=$work/unpacked
    mkdir "$unpacked"
    cp "$exe" "$unpacked/kalmiro.exe"

    # Runs one example in a cmd of its own, reading the lines as typed; every
    # "echo %ERRORLEVEL%" must print 0, and what the example prints is that or PRINTED. cmd
    # prints its prompt before each line, "C:\...>", and the output of echo after it.
    run_example() {  # run_example LINES [PRINTED]
      local lines=$1 output echoes printed expected
      # From a file: from a pipe, wine's cmd reads a buffer and runs only its first line.
      printf '%s\r\n' "$lines" >"$work/typed.txt"
      (cd "$unpacked" && bounded wine cmd) <"$work/typed.txt" >"$work/output.txt" \
        2>>"$work/wine.log"
      output=$(tr -d '\r' <"$work/output.txt")
      echoes=$(grep -c '^echo %ERRORLEVEL%$' <<<"$lines" || true)
      printed=$(sed -n 's/^[A-Z]:\\[^>]*>\(..*\)$/\1/p' <<<"$output")
      expected=${2-$(yes 0 | head -n "$echoes" || true)}
      [ "$printed" = "$expected" ] ||
        fail "the example printed \"$printed\", not \"$expected\":
$lines"
    }
    # Whether FILE is NATIVE's report of the ARGUMENTS but for line 1 and the time.
    check_report() {  # check_report FILE ARGUMENTS...
      local file=$1
      shift
      [ -f "$file" ] || { fail "no $file"; return; }
      [ -f "$work/native.$*" ] || (cd "$work" && "$native" "$@" "native.$*")
      cmp -s <(masked_time "$file" | tail -n +2) <(masked_time "$work/native.$*" | tail -n +2) ||
        fail "$file is not the report of kalmiro $*"
    }
    check_blocks() {  # check_blocks: block0.txt to block15.txt, each its block's report
      local block
      for block in {0..15}; do
        check_report "$kalmiro_folder/block$block.txt" "$block"
      done
    }
    # The parallel loop returns at once: waits until each block's file has been written and
    # nothing has changed for a second, or for 20 seconds.
    wait_for_blocks() {
      local last="" now waited=0
      while ((waited < 20)); do
        sleep 1
        waited=$((waited + 1))
        now=$(ls -l "$kalmiro_folder"/block*.txt 2>/dev/null || true)
        [ "$now" != "$last" ] || [ "$(wc -l <<<"$now")" -lt 16 ] || return 0
        last=$now
      done
    }

    # The examples: blocks of lines indented by four, between blank lines, that start with
    # a word of cmd. Each runs in the folder that the file names for all examples, but for
    # those that go to a folder themselves and the set-up, which runs where the zip was
    # unpacked.
    examples=$(awk -v words="^    ($cmd_words) " '
      /^    / { if (block == "" && $0 !~ words) { skip = 1 } ; if (!skip) block = block substr($0, 5) "\n"; next }
      { if (block != "") printf "%s\036", block; block = ""; skip = 0 }
      END { if (block != "") printf "%s\036", block }' "$file")
    ran=()
    while IFS= read -r -d $'\036' example; do
      example=${example%$'\n'}
      first=${example%%$'\n'*}
      # The loops stop at block 15.
      example=${example//2047)/15)}
      case $first in
        mkdir*)
          run_example "$example"
          cmp -s "$kalmiro_folder/kalmiro.exe" "$exe" || fail "the set-up made no $kalmiro_folder/kalmiro.exe"
          # wine's findstr is not Windows's: wine 8's is a stub that finds nothing, and wine
          # 10's ignores /b and names no file when a pattern matches several. The sum reads
          # each line's file name as Windows's findstr writes it, so it needs that form.
          printf 'x\r\n x\r\n' >"$kalmiro_folder/findstr_probe1.txt"
          printf 'x\r\n' >"$kalmiro_folder/findstr_probe2.txt"
          (cd "$kalmiro_folder" && bounded wine findstr /b /c:x 'findstr_probe?.txt') \
            >"$work/probe.txt" 2>>"$work/wine.log" || true
          rm "$kalmiro_folder"/findstr_probe?.txt
          if [ "$(tr -d '\r' <"$work/probe.txt")" != $'findstr_probe1.txt:x\nfindstr_probe2.txt:x' ]; then
            cp "$findstr_standin" "$kalmiro_folder/findstr.exe"
            echo "wine's findstr is not Windows's: the examples run with the stand-in"
          fi
          ;;
        set*)
          # The sum of the count lines of blocks 0 to 15: the primes below 2^24 but 2.
          run_example "cd /d \"%USERPROFILE%\\Kalmiro\""$'\n'"$example" 1077870
          ;;
        certutil*)
          continue
          ;;
        @for*)
          printf '%s\r\n' "$example" >"$kalmiro_folder/blocks.bat"
          ;;
        "for /l %w"*)
          rm -f "$kalmiro_folder"/block*.txt
          run_example "cd /d \"%USERPROFILE%\\Kalmiro\""$'\n'"$example"
          wait_for_blocks
          check_blocks
          ;;
        cd*)
          # Into the user's folder or Documents, where it writes block1.txt.
          run_example "$example"
          case $first in
            *'\Kalmiro"') check_report "$kalmiro_folder/block1.txt" 1 ;;
            *'\Documents"') check_report "$documents/block1.txt" 1 ;;
            *) fail "an example goes to a folder that the check does not know: $first" ;;
          esac
          ;;
        *)
          run_example "cd /d \"%USERPROFILE%\\Kalmiro\""$'\n'"$example"
          [[ $first != "for /l %i"* ]] || check_blocks
          ;;
      esac
      ran+=("$first")
    done <<<"$examples"
    echo "ran the examples that begin with:"
    printf '  %s\n' "${ran[@]}"
    [ "${#ran[@]}" -ge 7 ] || fail "only ${#ran[@]} examples ran"
    # What the examples in the user's folder leave but the blocks: the report of block 2047,
    # the log of the last run without a file name, and a name with a blank.
    check_report "$kalmiro_folder/last.txt" 2047
    check_report "$kalmiro_folder/kalmiro.log" 2047
    check_report "$kalmiro_folder/my primes.txt" 1
    ;;

  scripts)
    file=$1
    page=$2
    program=$(realpath "$3")
    work=$(mktemp -d "${TMPDIR:-/tmp}/readme_scripts.XXXXXX")
    trap 'keep_or_remove "$work"' EXIT
    mkdir "$work/bin"
    ln -s "$program" "$work/bin/kalmiro"
    marker='<!-- the README check runs the commands below -->'
    mapfile -d $'\036' -t blocks < <(awk -v marker="$marker" '
      $0 == marker { armed = 1; next }
      armed && /^    / { block = block substr($0, 5) "\n"; next }
      armed && /^$/ && block == "" { next }
      armed { printf "%s\036", block; block = ""; armed = 0 }
      END { if (block != "") printf "%s\036", block }' "$file")
    [ "${#blocks[@]}" -eq 3 ] ||
      fail "$file marks ${#blocks[@]} blocks for this check, not the 3 it knows"
    loop=${blocks[0]//seq 0 2047/seq 0 3}
    whole=${blocks[1]-}
    first_line=${blocks[2]-}
    [ "$loop" != "${blocks[0]}" ] || fail "the all-blocks loop is not seq 0 2047: ${blocks[0]}"
    # Runs a block in a fresh directory under bash, as typed: "example NAME BLOCK [COMMAND
    # ...]"; COMMAND, when given, runs in front of bash (prlimit). Its standard error goes to
    # NAME.err, and its exit status must be 0.
    example() {
      local name=$1 block=$2
      shift 2
      mkdir -p "$work/$name"
      (cd "$work/$name" && PATH=$work/bin:$PATH "$@" bash -c "$block") 2>>"$work/$name.err" ||
        fail "$name: the commands exited with $?:
$block"
    }
    expect_errors() {  # expect_errors NAME LINE...: the lines that NAME.err must hold
      local name=$1 line
      shift
      for line in "$@"; do
        grep -qxF -- "$line" "$work/$name.err" || fail "$name: no line \"$line\" in:
$(cat "$work/$name.err")"
      done
    }
    # Whole runs: nothing named.
    example whole "$loop"
    example whole "$whole"
    [ ! -s "$work/whole.err" ] || fail "the checks of whole runs said: $(cat "$work/whole.err")"
    [ "$(cd "$work/whole" && echo *)" = "block0.txt block1.txt block2.txt block3.txt" ] ||
      fail "the loop left: $(cd "$work/whole" && echo *)"
    # Every report is larger than 300001 bytes: each run fails, cut inside a chunk, and the
    # loop names it; then its report is not whole.
    example cut "$loop" prlimit --fsize=300001
    expect_errors cut "block 0 failed" "block 1 failed" "block 2 failed" "block 3 failed"
    example cut "$whole"
    expect_errors cut "block0.txt is not whole" "block1.txt is not whole" \
      "block2.txt is not whole" "block3.txt is not whole"
    # The first line tells a report from the help file and from nothing.
    example first-line "$first_line"
    [ ! -s "$work/first-line.err" ] ||
      fail "the first-line check of block 5 said: $(cat "$work/first-line.err")"
    example first-line "${first_line//b=5;/b=2048;}"
    expect_errors first-line "block 2048 failed"
    # The man page shows the same commands, line for line but for the indentation.
    shown=$(mandoc -T ascii "$page" | sed 's/.\x08//g; s/^ *//')
    for block in "${blocks[@]}"; do
      while IFS= read -r line; do
        [ -z "$line" ] || grep -qxF -- "${line#"${line%%[! ]*}"}" <<<"$shown" ||
          fail "$page does not show the line: $line"
      done <<<"$block"
    done
    ;;

  *)
    echo "usage: $0 linux FILE... | user FILE | windows FILE VERSION | cmd FILE EXE NATIVE FINDSTR | scripts FILE PAGE PROGRAM" >&2
    exit 2
    ;;
esac
exit_with_failures
