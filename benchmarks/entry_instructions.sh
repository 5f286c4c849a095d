#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Counts the instructions each driver image of a build (English.efi and EnglishCollation2.efi,
# IA-32 and x64) executes from its entry point to its return, in the firmware host under
# callgrind. Collection is on only inside fw_thunk_call; of that, the
# image's own code is what callgrind cannot name (it has no symbols), while the host's
# services are named and left out.
# usage: benchmarks/entry_instructions.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for arch in ia32 x64; do
  if [ $arch = ia32 ]; then host=$build/bin/collate dir=$build; else host=$build/bin/collate-x64 dir=$build/x64; fi
  for name in English EnglishCollation2; do
    image=$dir/$name.efi
    [ -f "$image" ] || continue
    log=$out/$arch-$name
    valgrind --tool=callgrind --callgrind-out-file="$log" --toggle-collect='fw_thunk_call' \
      "$host" --image "$image" start >/dev/null 2>"$log.log"
    total=$(callgrind_annotate "$log" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
    own=$(callgrind_annotate --threshold=100 "$log" 2>/dev/null |
          awk '/\[\?\?\?\]$/ {gsub(",", "", $1); n += $1} END {print n + 0}')
    echo "$arch $name.efi: $own instructions in the image from entry to return ($total with the host's services)"
  done
done
