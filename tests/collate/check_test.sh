#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# collate check: the shipped images pass it, and each broken driver fails it with the check
# that catches its fault named.
# usage: check_test.sh COLLATE IMAGE COLLATION2_IMAGE [BROKEN_DIR MISBEHAVING_DIR]
#   BROKEN_DIR holds the broken drivers built from tests/collate/images/, MISBEHAVING_DIR the
#   firmware host's misbehaving drivers (tests/firmware_host/images/); both are x86 only:
#   without them, the shipped images are checked alone.
set -uo pipefail
collate=$1 image=$2 image2=$3 broken=${4:-} misbehaving=${5:-}
failed=0 passed=0
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() {
  failed=$((failed + 1))
  printf 'FAILED: %s\n' "$1" >&2
  shift
  printf '  %s\n' "$@" >&2
}

# expect EXIT REGEX ARG...: collate's exit status, and its standard output matching REGEX.
expect() {
  local want_rc=$1 want=$2
  shift 2
  timeout 120 "$collate" "$@" >"$dir/out" 2>"$dir/err"
  local rc=$?
  if [ "$rc" -eq "$want_rc" ] && LC_ALL=C grep -qE -- "$want" "$dir/out"; then
    passed=$((passed + 1))
  else
    fail "collate $*" "exit $rc, wanted $want_rc; wanted output matching $want" \
      "stdout: $(head -c 2000 "$dir/out")" "stderr: $(head -c 2000 "$dir/err")"
  fi
}

# The shipped images: every check passes, and the summary is the last line.
expect 0 '^check: [0-9]+ passed, 0 failed$' check --image "$image"
expect 0 '^check: [0-9]+ passed, 0 failed$' check --image "$image2" --seed 12345
if [ "$(grep -c '(en)' "$dir/out")" -eq 0 ] && [ "$(wc -l <"$dir/out")" -eq 1 ]; then
  passed=$((passed + 1))
else
  fail "collate check prints only its summary when all pass" "$(cat "$dir/out")"
fi

if [ -z "$broken" ]; then
  echo "note: no broken drivers for this architecture; the shipped images checked alone"
  echo "check: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

# DRIVER:CHECK: the broken driver (in BROKEN_DIR, or MISBEHAVING_DIR for the firmware host's)
# and the check its fault must fail.
rows=(
  "$broken/ClampedStriColl:StriColl long strings \(eng\): StriColl misses a difference"
  "$broken/MatcherOffByOne:MetaiMatch known answers \(eng\): MetaiMatch\("
  "$broken/MatcherOffByOne:MetaiMatch against the reference search \(eng\)"
  "$broken/StrUprDoesNothing:StrUpr and StrLwr known answers \(eng\): StrUpr\("
  "$misbehaving/StrToFatOverrun:StrToFat known answers \(eng\): page fault \(SIGSEGV\) in StrToFat"
  "$misbehaving/StrToFatOverrun:FatToStr and StrToFat within their sizes \(eng\): page fault"
  "$misbehaving/CalleeSavedClobbered:StriColl known answers \(eng\): StriColl broke the calling convention"
  "$misbehaving/MemberLoops:MetaiMatch known answers \(eng\): MetaiMatch did not return within the time limit"
)
for row in "${rows[@]}"; do
  driver=${row%%:*} check=${row#*:}
  expect 1 "^FAILED $check" check --image "$driver.efi"
  # The summary counts the failures, and the checks the fault does not reach still pass.
  if tail -n 1 "$dir/out" | grep -qE '^check: [1-9][0-9]* passed, [1-9][0-9]* failed$' &&
    [ "$(grep -c '^FAILED ' "$dir/out")" -eq "$(tail -n 1 "$dir/out" | sed -E 's/.* ([0-9]+) failed$/\1/')" ]; then
    passed=$((passed + 1))
  else
    fail "collate check --image $driver.efi: one line per failed check, then the summary" \
      "$(cat "$dir/out")"
  fi
done

# sort orders by StrUpr's keys and confirms the order with StriColl; a StrUpr that does not
# fold leaves StriColl to sort alone, with the same result.
printf 'b\nB\nReadme.TXT\na\nreadme.txt\nA\n_\nZ\n\u00e9\n\u00c9\ne\n' >"$dir/names"
for flags in "" -r -u "-r -u"; do
  # shellcheck disable=SC2086 # the flags are words
  want=$("$collate" --image "$image" sort $flags "$dir/names")
  # shellcheck disable=SC2086
  got=$("$collate" --image "$broken/StrUprDoesNothing.efi" sort $flags "$dir/names")
  if [ -n "$want" ] && [ "$got" == "$want" ]; then
    passed=$((passed + 1))
  else
    fail "sort $flags through a StrUpr that does not fold" "got: $got" "wanted: $want"
  fi
done

# A record that points astray is named, and none of its members is called.
if python3 "$(dirname "$0")/faulty_image.py" "$collate" "$image" "$dir/astray.efi" MetaiMatch \
  astray; then
  expect 1 "^FAILED the Unicode Collation \(EFI 1.10\) record: MetaiMatch points outside" \
    check --image "$dir/astray.efi"
  expect 1 '^FAILED the records: the image installed no usable' check --image "$dir/astray.efi"
else
  fail "no image with MetaiMatch astray could be made"
fi

# Usage errors, found before the image is read.
for row in "check --seed x:--seed: size 'x'" "check x:check takes no arguments" "match a a --seed 1:--seed applies to check, not to match"; do
  read -ra args <<<"${row%%:*}"
  "$collate" --image "$dir/missing.efi" "${args[@]}" >"$dir/out" 2>"$dir/err"
  rc=$?
  if [ "$rc" -eq 2 ] && grep -qF -- "${row#*:}" "$dir/err"; then
    passed=$((passed + 1))
  else
    fail "collate check ${row%%:*}" "exit $rc, wanted 2" "stderr: $(<"$dir/err")"
  fi
done

echo "check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
