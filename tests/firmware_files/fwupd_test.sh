#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The images and firmware files as fwupd reads them, and as collate loads them: every image
# parses with fwupd's PE reader; every X.ffs beside it parses with fwupd's firmware-file
# reader, which reports the GUID, the type and the sections in the order written; collate
# answers the same for X.ffs as for X.efi; and a header byte flipped in a file is refused by
# fwupd and by collate (exit 3, with the reason).
# Exits 77 (skipped) when fwupdtool (Debian package fwupd) is missing.
# usage: fwupd_test.sh COLLATE VERSION IMAGE...
set -uo pipefail
collate=$1 version=$2
shift 2
if ! command -v fwupdtool >/dev/null; then
  echo "SKIPPED: missing fwupdtool (Debian package fwupd)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/collation-fwupd.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
parse() {  # parse FILE FORMAT: fwupd's reading of FILE, or nothing
  fwupdtool firmware-parse "$1" "$2" 2>"$work/fwupd.err" | grep -vE '^(Loading|Idle)'
}
# The value of <TAG> in fwupd's output, one line each, in order.
values() { sed -nE "s|^ *<$1>([^<]*)</$1>$|\\1|p"; }

declare -A guid=([English]=7c752fff-94fc-4361-8db3-28b11e6f7e44
  [EnglishCollation2]=dd67830e-b698-4dc8-82ad-a6ea49779f6b)
ran_ffs=0
for image in "$@"; do
  name=$(basename "$image" .efi)
  kind=${name%.signed}
  if ! out=$(parse "$image" pefile) || ! grep -q '<subsystem>efi-boot-service-driver</subsystem>' <<<"$out"; then
    cat "$work/fwupd.err" >&2
    fail "fwupdtool firmware-parse $image pefile"
  else
    ids=$(values id <<<"$out" | tr '\n' ' ')
    if [ "$ids" = ".text .rdata .data .reloc " ]; then
      echo "ok: fwupd parses $image: $ids"
    else
      fail "$image: fwupd sees the sections $ids"
    fi
  fi

  ffs=${image%.efi}.ffs
  if [ ! -f "$ffs" ]; then fail "no $ffs beside $image"; continue; fi
  if ! out=$(parse "$ffs" efi-file); then
    cat "$work/fwupd.err" >&2
    fail "fwupdtool firmware-parse $ffs efi-file"
    continue
  fi
  got="$(values id <<<"$out") $(values type <<<"$out" | tr '\n' ' ')"
  want="${guid[$kind]} 0x7 0x10 0x13 0x15 0x14 "
  if [ "$got" = "$want" ]; then
    echo "ok: fwupd reads $ffs: $got"
  else
    fail "$ffs: fwupd reads '$got', expected '$want'"
  fi
  [ "$(values user_interface <<<"$out")" = "$kind" ] || fail "$ffs: fwupd reads no name $kind"
  [ "$(values version <<<"$out")" = "$version" ] || fail "$ffs: fwupd reads no version $version"
  # The first section's data: the image.
  pe_size=$(awk '/gtype="FuEfiSection"/ {n++} n == 1 && /<data / {print; exit}' <<<"$out" |
    sed -nE 's/.*size="0x([0-9a-f]+)".*/\1/p')
  if [ -z "$pe_size" ] || [ $((16#$pe_size)) -ne "$(stat -c %s "$image")" ]; then
    fail "$ffs: fwupd's PE32 section holds 0x$pe_size bytes, the image $(stat -c %s "$image")"
  fi

  # collate loads the file's image exactly as it loads the image itself.
  want_out=$("$collate" --image "$image" match Readme.TXT '*.txt' 2>/dev/null)
  want_rc=$?
  got_out=$("$collate" --image "$ffs" match Readme.TXT '*.txt' 2>"$work/collate.err")
  got_rc=$?
  if [ "$got_rc" != "$want_rc" ] || [ "$got_out" != "$want_out" ]; then
    cat "$work/collate.err" >&2
    fail "collate on $ffs: exit $got_rc '$got_out', on $image: exit $want_rc '$want_out'"
  elif [ "$got_rc" = 0 ]; then
    echo "ok: collate --image $ffs matches ($got_out)"
    ran_ffs=$((ran_ffs + 1))
  fi

  # The type byte flipped: both readers see the header checksum fail.
  damaged=$work/$name.damaged.ffs
  cp "$ffs" "$damaged"
  byte=$(od -An -tu1 -j 18 -N1 "$ffs" | tr -d ' ')
  printf '%b' "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$damaged" bs=1 seek=18 conv=notrunc status=none
  if parse "$damaged" efi-file >/dev/null; then
    fail "fwupd accepts $damaged"
  fi
  "$collate" --image "$damaged" match a A >/dev/null 2>"$work/collate.err"
  rc=$?
  if [ $rc -eq 3 ] && grep -q 'header checksum' "$work/collate.err"; then
    echo "ok: a flipped header byte refused: $(cat "$work/collate.err")"
  else
    cat "$work/collate.err" >&2
    fail "collate on $damaged exited $rc"
  fi
done
[ "$ran_ffs" -gt 0 ] || fail "collate ran no firmware file"
exit $failed
