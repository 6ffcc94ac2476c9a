#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The man page lints clean ("lint PAGE"), and agrees with the sources ("agrees PAGE SOURCES"):
# it shows every form of the dispatch, the last block, the two file names, and every file
# error code that the sources know, each with the message the program shows for it.
set -euo pipefail
action=$1
page=$2
sources=${3:-}

# The page as a reader sees it, without the overstrike of bold and underline.
render() {
  mandoc -T ascii "$page" | sed 's/.\x08//g'
}

# The rendered lines of one top-level section.
section() {
  render | awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside'
}

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# The value of a "constexpr ... NAME = VALUE;" in a source file, without quotes.
constant() {
  sed -n "s/^constexpr .* $2 = \"\{0,1\}\([^\";]*\)\"\{0,1\};.*/\1/p" "$sources/$1"
}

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

    # The words that main.cpp compares the first argument with, and the number form.
    words=$(grep -o '== "[^"]*"' "$sources/src/main.cpp" | sed 's/^== "//; s/"$//' | sort -u || true)
    [ -n "$words" ] || fail "no dispatch words found in src/main.cpp"
    for word in $words nnn ""; do
      if ! grep -Eq "^ +kalmiro$( [ -n "$word" ] && printf ' %s' "$word" | sed 's/[?/]/\\&/g')( \[outputfilename\])?$" \
        <<<"$synopsis"; then
        fail "SYNOPSIS lacks the form: kalmiro $word"
      fi
    done
    for word in $words; do
      grep -qF -- "$word" <<<"$description" || fail "DESCRIPTION does not explain $word"
    done

    last_block=$(constant src/main.cpp kLastBlock)
    [ -n "$last_block" ] || fail "no kLastBlock in src/main.cpp"
    grep -q "from 0 to $last_block\b" <<<"$description" ||
      fail "DESCRIPTION does not give the blocks as 0 to $last_block"

    for name in "$(constant src/main.cpp kDefaultReportName)" \
                "$(constant src/help.cpp kHelpFileName)"; do
      [ -n "$name" ] || fail "a file name constant is missing from the sources"
      grep -Eq "^ +$name$" <<<"$files" || fail "FILES lacks $name"
    done

    # The codes with a message of their own: "case N:" then 'return "message";' in
    # io_message of failure.cpp.
    declare -A message
    while read -r code text; do
      message[$code]=$text
    done < <(awk '/^const char\* io_message/ { inside = 1 }
                  inside && /^}/ { inside = 0 }
                  inside && /case [0-9]+:/ { gsub(/[^0-9]/, ""); code = $0 }
                  inside && /return "/ && code != "" {
                    sub(/^[^"]*"/, ""); sub(/".*$/, ""); print code, $0; code = "" }' \
                 "$sources/src/failure.cpp")
    [ "${#message[@]}" -gt 0 ] || fail "no messages found in io_message of src/failure.cpp"

    # The codes the POSIX layer gives: the Win32 codes it names ("kName = N," in its enum)
    # and those the program raises itself ("constexpr uint32_t kError... = N;").
    mapped=$( { awk '/^enum : uint32_t \{/ { inside = 1; next }
                     inside && /^\};/ { inside = 0 }
                     inside && match($0, /= [0-9]+,/) {
                       print substr($0, RSTART + 2, RLENGTH - 3) }' \
                  "$sources/src/platform_posix.cpp"
                sed -n 's/^constexpr uint32_t kError[A-Za-z]* = \([0-9]*\);.*/\1/p' \
                  "$sources/src/platform.hpp"; } | sort -un)
    [ "$(wc -w <<<"$mapped")" -gt 2 ] ||
      fail "no codes found in the enum of src/platform_posix.cpp and in src/platform.hpp"

    # Each code is a tagged entry of DIAGNOSTICS whose text starts with the message shown.
    for code in $(printf '%s\n' "${!message[@]}" $mapped | sort -un); do
      expected=${message[$code]:-I/O error $code}
      entry=$(grep -E "^ +$code +" <<<"$diagnostics" | head -n 1 |
              sed -E "s/^ +$code +//" || true)
      if [ -z "$entry" ]; then
        fail "DIAGNOSTICS has no entry for error code $code"
      elif [ "${entry#"$expected."}" = "$entry" ]; then
        fail "DIAGNOSTICS entry $code starts \"$entry\", not with \"$expected.\""
      fi
    done
    ;;

  *)
    echo "usage: $0 lint|agrees PAGE [SOURCES]" >&2
    exit 2
    ;;
esac
exit $((failures > 0))
