#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The same sources built twice, in two directories at two moments, give bit-identical
# images and firmware files, identical to this build's own too; and none holds a build or
# source path. Each build is an image-only configure (the images preset): CMake, clang and
# lld are all it needs.
# usage: reproducible_test.sh SOURCE_DIR CLANGXX GENERATOR MAIN_BUILD_DIR
set -euo pipefail
source_dir=$1 clangxx=$2 generator=$3 main_build=$4
images=(English.efi EnglishCollation2.efi x64/English.efi x64/EnglishCollation2.efi
  aa64/English.efi aa64/EnglishCollation2.efi
  English.ffs EnglishCollation2.ffs x64/English.ffs x64/EnglishCollation2.ffs
  aa64/English.ffs aa64/EnglishCollation2.ffs)

work=$(mktemp -d "${TMPDIR:-/tmp}/collation-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Directories of different lengths, so that a path that leaked in would move bytes around.
dirs=("$work/one" "$work/a-second-and-longer-build-directory")

build() {  # build DIR
  if ! cmake -S "$source_dir" --preset images -B "$1" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$clangxx" >"$1.log" 2>&1 ||
    ! cmake --build "$1" -j4 >>"$1.log" 2>&1; then
    cat "$1.log" >&2
    echo "FAILED: image-only build in $1" >&2
    exit 1
  fi
}
build "${dirs[0]}"
sleep 1
build "${dirs[1]}"

failed=0
for image in "${images[@]}"; do
  for dir in "${dirs[@]}"; do
    if [ ! -f "$dir/$image" ]; then echo "FAILED: $dir/$image was not built" >&2; failed=1; continue 2; fi
  done
  if cmp "${dirs[0]}/$image" "${dirs[1]}/$image"; then
    echo "ok: $image identical in both builds"
  else
    echo "FAILED: $image differs between the two builds" >&2; failed=1
  fi
  if [ ! -f "$main_build/$image" ]; then
    echo "FAILED: $main_build/$image missing" >&2; failed=1
  elif cmp "${dirs[0]}/$image" "$main_build/$image"; then
    echo "ok: $image identical to $main_build/$image"
  else
    echo "FAILED: $image differs from $main_build/$image" >&2; failed=1
  fi
  # A path may be stored as bytes or as UTF-16; look for both, and for the tree's own name.
  for path in "${dirs[@]}" "$source_dir" "$main_build" "$(basename "$source_dir")"; do
    if grep -qaF -- "$path" "${dirs[0]}/$image" || strings -a -el "${dirs[0]}/$image" | grep -qF -- "$path"; then
      echo "FAILED: $image contains the path $path" >&2; failed=1
    fi
  done
done
[ $failed -eq 0 ] && echo "ok: no build or source path in any image"
exit $failed
