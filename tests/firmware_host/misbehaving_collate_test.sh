#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# collate over each misbehaving test driver: every one ends in a report and its exit status
# (5 for a fault or a broken rule, 6 for a call past --timeout), or runs as the rules allow;
# none kills collate with a signal, hangs it, or forges its answer.
# usage: misbehaving_collate_test.sh COLLATE DRIVERS_DIR
set -uo pipefail
collate=$1 dir=$2
failed=0

# expect IMAGE STATUS MESSAGE_PART COMMAND...: collate with IMAGE exits with STATUS and says
# MESSAGE_PART on standard error (empty: anything).
expect() {
  local image=$1 status=$2 says=$3
  shift 3
  local err out rc
  err=$(mktemp) out=$(mktemp)
  timeout 60 "$collate" --timeout 1 --image "$dir/$image.efi" "$@" >"$out" 2>"$err"
  rc=$?
  if [ "$rc" != "$status" ] || { [ -n "$says" ] && ! grep -qF -- "$says" "$err"; }; then
    echo "FAILED: $image ($*): exit $rc, wanted $status with '$says'"
    sed 's/^/  stderr: /' "$err" | head -5
    sed 's/^/  stdout: /' "$out" | head -5
    failed=1
  fi
  rm -f "$err" "$out"
}

expect SetMemNull 5 "SetMem was handed 16 bytes at 0x0, which the image may not write" match a a
expect SetMemOverCode 5 "which the image may not write in the entry point" match a a
expect SetMemAboveStack 5 "SetMem was handed 8192 bytes" match a a
expect RecursionInSetMem 5 "page fault (SIGSEGV) in SetMem (called from image offset 0x" match a a
expect AllocatePoolBadBuffer 4 "(EFI_INVALID_PARAMETER)" match a a
expect InstallBadHandle 4 "(EFI_INVALID_PARAMETER)" match a a
expect InstallBadGuid 4 "(EFI_INVALID_PARAMETER)" match a a
expect CallsLocateProtocol 0 "the image called LocateProtocol, which this host does not provide" \
  match abc '*'
expect PoolWithoutEnd 0 "" --pool-limit 8 match abc '*'
expect ManyInstallations 0 "" match abc '*'
expect WarningStatus 0 "returned the warning 0x5 (EFI_WARN_STALE_DATA)" match abc '*'
# Loaded and started (collate then wants the record inside the image, where this one is not).
expect NoRelocations 4 "the record lies outside the image" match Readme.TXT '*.txt'
expect MisalignedServiceCall 0 "" match abc '*'
if [ -z "${COLLATION_UNFILTERED:-}" ]; then
  expect SystemCall 5 "(SIGSYS) in the entry point at image offset 0x" match abc xyz
fi
expect EntryLoops 6 "the entry point did not return within the time limit" match a a
expect MemberLoops 6 "MetaiMatch did not return within the time limit" match a a
expect MemberLoops 6 "MetaiMatch did not return within the time limit" filter a <<<"abc"
expect StrUprOverrun 5 "page fault (SIGSEGV) in StrUpr at image offset 0x" upper abc
# sort's keys come from one call for many lines: still a buffer that ends at a guard page.
expect StrUprOverrun 5 "page fault (SIGSEGV) in StrUpr at image offset 0x" sort <<<$'b
a
C'
expect StrToFatOverrun 5 "page fault (SIGSEGV) in StrToFat at image offset 0x" str-to-fat 11 abc
expect StrLwrUnderrun 5 "a write before the start of a buffer the host handed over in StrLwr" \
  lower ABC
expect CalleeSavedClobbered 5 "StriColl broke the calling convention" compare a A
expect CalleeSavedClobbered 5 "StriColl broke the calling convention" sort <<<$'b\na'
expect DirectionFlagLeftSet 5 "MetaiMatch broke the calling convention: DF set" match a a
expect DirectionFlagLeftSet 5 "MetaiMatch broke the calling convention: DF set" filter a <<<"a"
expect AlignmentCheckLeftSet 0 "" compare a A
expect AlignmentCheckLeftSet 0 "" sort <<<$'b\na\nC'

# The answer an image forges with its own system calls never reaches standard output (where
# the filter is on: not in sanitized builds, which say so with COLLATION_UNFILTERED).
if [ -z "${COLLATION_UNFILTERED:-}" ] &&
  { out=$(timeout 60 "$collate" --image "$dir/SystemCall.efi" match abc xyz 2>/dev/null) ||
    [ -n "$out" ]; }; then
  echo "FAILED: SystemCall: printed '$out'"
  failed=1
fi
exit "$failed"
