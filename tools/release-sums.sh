#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Writes BUILD_DIR/SHA256SUMS: the SHA-256 of every image and firmware file the build made
# (signed ones too, when there are), named as they are installed (ARCH/NAME), in the format
# sha256sum -c reads. A release publishes this file with the package.
# usage: tools/release-sums.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: tools/release-sums.sh BUILD_DIR}
manifest=$build/signing-manifest.txt
[ -f "$manifest" ] || { echo "release-sums.sh: $build has no signing-manifest.txt" >&2; exit 2; }
command -v sha256sum >/dev/null || { echo "release-sums.sh: missing sha256sum (coreutils)" >&2; exit 2; }
out=$build/SHA256SUMS
: >"$out.tmp"
while read -r what image _; do
  [ "$what" = image ] || continue
  arch=$(basename "$(dirname "$image")")
  [ "$(dirname "$image")" = "$(cd "$build" && pwd)" ] && arch=ia32
  stem=${image%.efi}
  for file in "$stem.efi" "$stem.ffs" "$stem.signed.efi" "$stem.signed.ffs"; do
    [ -f "$file" ] || continue
    printf '%s  %s\n' "$(sha256sum <"$file" | cut -d' ' -f1)" "$arch/$(basename "$file")" >>"$out.tmp"
  done
done <"$manifest"
mv "$out.tmp" "$out"
cat "$out"
