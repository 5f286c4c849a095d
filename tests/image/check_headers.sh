#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks a driver image's headers with llvm-readobj, a PE reader independent of the
# firmware host's own loader.
# usage: check_headers.sh LLVM_READOBJ IMAGE ia32|x64|aa64 MAJOR.MINOR
set -euo pipefail
readobj=$1 image=$2 arch=$3 version=$4
case $arch in
  ia32) machine='IMAGE_FILE_MACHINE_I386 (0x14C)' magic=0x10B reloc=HIGHLOW ;;
  x64) machine='IMAGE_FILE_MACHINE_AMD64 (0x8664)' magic=0x20B reloc=DIR64 ;;
  aa64) machine='IMAGE_FILE_MACHINE_ARM64 (0xAA64)' magic=0x20B reloc=DIR64 ;;
  *) echo "unknown architecture '$arch'" >&2; exit 2 ;;
esac
out=$("$readobj" --file-headers --sections --coff-basereloc "$image")
failed=0
expect() {  # expect DESCRIPTION REGEX
  if grep -qE "$2" <<<"$out"; then echo "ok: $1"; else echo "FAILED: $1" >&2; failed=1; fi
}
refuse() {  # refuse DESCRIPTION REGEX
  if grep -qE "$2" <<<"$out"; then echo "FAILED: $1 present" >&2; failed=1; else echo "ok: no $1"; fi
}
expect "machine $machine" "Machine: ${machine//[()]/.}"
expect "optional header magic $magic" "Magic: $magic\$"
expect "subsystem EFI boot service driver" 'Subsystem: IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER \(0xB\)'
expect "section alignment 4 KiB" 'SectionAlignment: 4096$'
expect "NX_COMPAT" 'IMAGE_DLL_CHARACTERISTICS_NX_COMPAT'
expect "image version $version" "MajorImageVersion: ${version%%.*}\$"
expect "image version $version" "MinorImageVersion: ${version#*.}\$"
# Reproducible: no link time in the header, and no debug directory to carry a path.
expect "zero TimeDateStamp" 'TimeDateStamp: .*\(0x0\)$'
expect "no debug directory" 'DebugSize: 0x0$'
refuse "empty relocation directory" 'BaseRelocationTableSize: 0x0$'
expect "$reloc relocations" "Type: $reloc"
refuse "import table" 'ImportTable(RVA|Size): 0x[1-9A-F]'
refuse "export table" 'ExportTable(RVA|Size): 0x[1-9A-F]'
types=$(grep -oE 'Type: [A-Z0-9_]+' <<<"$out" | sort -u | grep -vE "Type: ($reloc|ABSOLUTE)$" || true)
if [ -n "$types" ]; then echo "FAILED: unexpected relocation types: $types" >&2; failed=1; fi
# A section is "W+X" when its characteristics list both MEM_WRITE and MEM_EXECUTE.
wx=$(awk '/Name:/ {name=$2} /IMAGE_SCN_MEM_EXECUTE/ {x[name]=1} /IMAGE_SCN_MEM_WRITE/ {w[name]=1}
          END {for (n in x) if (n in w) print n}' <<<"$out")
if [ -n "$wx" ]; then echo "FAILED: writable and executable sections: $wx" >&2; failed=1; else echo "ok: no section both writable and executable"; fi
echo "size: $(stat -c %s "$image") bytes"
exit $failed
