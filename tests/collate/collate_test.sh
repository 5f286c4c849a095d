#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# collate, end to end: each row runs it on the image and compares its output and exit code.
# usage: collate_test.sh COLLATE IMAGE ARCHITECTURE
set -uo pipefail
collate=$1 image=$2 arch=$3
failed=0 passed=0
check() {  # check EXPECTED_EXIT EXPECTED_OUTPUT_REGEX ARG...
  local want_rc=$1 want=$2
  shift 2
  local got rc
  got=$("$collate" --image "$image" "$@" 2>&1)
  rc=$?
  if [ "$rc" -eq "$want_rc" ] && grep -qE -- "$want" <<<"$got"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: collate %s\n  exit %s, wanted %s\n  output: %s\n  wanted: %s\n' "$*" "$rc" "$want_rc" "$got" "$want" >&2
  fi
}

check 0 '^TRUE$' match Readme.TXT '*.txt'
check 0 "^collate: loaded the $arch image $image\$" match Readme.TXT '*.txt'
check 0 '^FALSE$' match README '*.*'
check 0 '^TRUE$' match '\u03B3' '[\u03b1-\u03c9]'
check 0 '^TRUE$' match 'É' '[à-ÿ]'
check 0 '^0$' compare abc ABC
check 0 '^67$' compare abc ab
check 0 '^-121$' compare 'ÿ' '\u0178'
check 0 '^65535$' compare '\uFFFF' ''
check 0 '^ABCÉÿα$' upper 'abcéÿα'
check 0 '^×þ$' lower '×Þ'
check 0 '^a\\\\b$' lower 'A\\B'
check 0 '^bytes: 52 45 41 44 4D 45 54 58$' str-to-fat 8 readme.txt
check 0 '^lossy: FALSE$' str-to-fat 8 readme.txt
check 0 '^bytes: 4D 59 46 49 4C 45 54 58 54$' str-to-fat 11 'My File.Txt'
check 0 '^lossy: TRUE$' str-to-fat 3 'a+b'
check 0 '^bytes: \(none\)$' str-to-fat 0 abc
check 0 '^README  $' fat-to-str 52 45 41 44 4D 45 20 20
check 0 '^AB$' fat-to-str 4142004344
check 0 '^éÉ$' fat-to-str E9C9
check 0 '^usage: collate' --help

# Bad arguments and bad images: a message and a non-zero exit.
check 2 'above U\+FFFF' match '😀' x
check 2 'invalid UTF-8' match $'\xff' x
check 2 'four hex digits' match '\u12' x
check 2 'would end the string' upper '\u0000'
check 2 'unknown command' frobnicate
check 2 'takes 2 arguments' match onlyone
check 2 'SIZE must be' str-to-fat -1 abc
check 2 'not hex' fat-to-str 4G
check 2 'odd number' fat-to-str 414
check 2 'no command' 
check 1 'cannot open' --image /nonexistent/English.efi match a a
notpe=$(mktemp)
echo 'not an image' >"$notpe"
check 1 'too short|no MZ' --image "$notpe" match a a
rm -f "$notpe"

echo "collate: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
