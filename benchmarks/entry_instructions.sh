#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Counts the instructions each x86 driver image of a build (English.efi and
# EnglishCollation2.efi, IA-32 and x64) executes from its entry point to its return, in the
# firmware host under callgrind, and lists every image's size (the AArch64 ones too), raw and
# as a firmware volume would store it, LZMA-compressed. Collection is on only inside
# fw_thunk_call; of that, the image's own code is what callgrind cannot name (it has no
# symbols), while the host's services are named and left out. valgrind does not run the
# AArch64 host under emulation, so the AArch64 images are listed with their sizes only.
# usage: benchmarks/entry_instructions.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
command -v xz >/dev/null || { echo "xz is needed (Debian package xz-utils)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for arch in ia32 x64 aa64; do
  case $arch in
    ia32) host=$build/bin/collate dir=$build ;;
    x64) host=$build/bin/collate-x64 dir=$build/x64 ;;
    aa64) host='' dir=$build/aa64 ;;
  esac
  for name in English EnglishCollation2; do
    image=$dir/$name.efi
    [ -f "$image" ] || continue
    size="$(stat -c %s "$image") bytes, $(xz --format=lzma -9 -c "$image" | wc -c) LZMA-compressed"
    if [ -z "$host" ]; then
      echo "$arch $name.efi: not counted (no callgrind for this architecture); $size"
      continue
    fi
    log=$out/$arch-$name
    valgrind --tool=callgrind --callgrind-out-file="$log" --toggle-collect='fw_thunk_call' \
      "$host" --no-system-call-filter --image "$image" start >/dev/null 2>"$log.log"
    total=$(callgrind_annotate "$log" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
    own=$(callgrind_annotate --threshold=100 "$log" 2>/dev/null |
          awk '/\[\?\?\?\]$/ {gsub(",", "", $1); n += $1} END {print n + 0}')
    echo "$arch $name.efi: $own instructions in the image from entry to return ($total with the host's services); $size"
  done
done
