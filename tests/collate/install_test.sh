#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a temporary prefix and runs every collate command from there, on
# each host and each image width, with the default image and with the other width's image
# (handed to the sibling); then moves bin/ and share/ elsewhere and runs them again, which
# shows that nothing depends on a path fixed at build time.
# usage: install_test.sh CMAKE BUILD_DIR VERSION
set -uo pipefail
cmake=$1 build=$2 version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0 passed=0
share=share/english-collation

fail() {
  failed=$((failed + 1))
  printf 'FAILED: %s\n' "$1" >&2
  shift
  printf '  %s\n' "$@" >&2
}

# check EXIT STDOUT_REGEX STDERR_REGEX PROGRAM ARG...
check() {
  local want_rc=$1 want_out=$2 want_err=$3
  shift 3
  local out err rc
  out=$("$@" 2>"$tmp/err")
  rc=$?
  err=$(<"$tmp/err")
  if [ "$rc" -eq "$want_rc" ] && LC_ALL=C grep -qE -- "$want_out" <<<"$out" &&
    if [ -z "$want_err" ]; then [ -z "$err" ]; else LC_ALL=C grep -qE -- "$want_err" <<<"$err"; fi; then
    passed=$((passed + 1))
  else
    fail "$*" "exit $rc, wanted $want_rc" "stdout: $out" "wanted: $want_out" "stderr: $err" \
      "wanted: ${want_err:-(nothing)}"
  fi
}

if ! "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log" >&2
  echo "install_test: cmake --install failed" >&2
  exit 1
fi

# The AArch64 host of an x86 build is a component of its own, installed on request only.
if [ -x "$build/bin/collate-aa64" ] && [ "$(uname -m)" != aarch64 ]; then
  if [ -e "$tmp/prefix/bin/collate-aa64" ]; then
    fail "the default install holds bin/collate-aa64"
  else
    passed=$((passed + 1))
  fi
  if ! "$cmake" --install "$build" --prefix "$tmp/prefix" --component aa64-host >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "install_test: cmake --install --component aa64-host failed" >&2
    exit 1
  fi
  if cmp -s "$build/bin/collate-aa64" "$tmp/prefix/bin/collate-aa64"; then
    passed=$((passed + 1))
  else
    fail "bin/collate-aa64 is not the one built"
  fi
fi

# What the build made, where the install must have put it.
hosts=(collate-x64)
[ -x "$build/bin/collate" ] && hosts+=(collate)
images=("ia32/English.efi:$build/English.efi" "x64/English.efi:$build/x64/English.efi"
  "aa64/English.efi:$build/aa64/English.efi")
for arch in ia32 x64 aa64; do
  from=$build/EnglishCollation2.efi
  [ "$arch" != ia32 ] && from=$build/$arch/EnglishCollation2.efi
  [ -f "$from" ] && images+=("$arch/EnglishCollation2.efi:$from")
done
for host in "${hosts[@]}"; do
  if [ -x "$tmp/prefix/bin/$host" ] && cmp -s "$build/bin/$host" "$tmp/prefix/bin/$host"; then
    passed=$((passed + 1))
  else
    fail "bin/$host is not the one built"
  fi
done
for entry in "${images[@]}"; do
  installed=$tmp/prefix/$share/${entry%%:*}
  if [ -f "$installed" ] && [ ! -L "$installed" ] && cmp -s "${entry#*:}" "$installed"; then
    passed=$((passed + 1))
  else
    fail "$share/${entry%%:*} is not a copy of ${entry#*:}"
  fi
done

printf 'Readme.TXT\nnotes.md\nreadme.txt\nalpha\n' >"$tmp/names"
tr '\n' '\0' <"$tmp/names" >"$tmp/names0"

# every_command ROOT: each command of each host in ROOT/bin, with each image in ROOT/share.
every_command() {
  local root=$1 host image arch language
  for host in "${hosts[@]}"; do
    local c=$root/bin/$host own=ia32 name=IA-32
    [ "$host" = collate-x64 ] && own=x64 name=X64
    check 0 TRUE "^collate: loaded the $name image $root/$share/$own/EnglishCollation2.efi\$" \
      "$c" --verbose match a A
    for image in "$root/$share"/*/*.efi; do
      arch=$(basename "$(dirname "$image")")
      if [ "$arch" = ia32 ] && [ ! -x "$root/bin/collate" ]; then
        # A build without the IA-32 host: the image has no host to be handed to.
        check 3 '^$' "the IA-32 image needs $root/bin/collate" "$c" --image "$image" match a a
        continue
      fi
      if [ "$arch" = aa64 ] && [ ! -x "$root/bin/collate-aa64" ]; then
        check 3 '^$' "the AArch64 image needs $root/bin/collate-aa64" "$c" --image "$image" match a a
        continue
      fi
      for language in eng en; do
        case $language:$(basename "$image") in en:English.efi) continue ;; esac
        local i=(--image "$image" --language "$language")
        check 0 '^TRUE$' '' "$c" "${i[@]}" match Readme.TXT '*.txt'
        check 1 '^FALSE$' '' "$c" "${i[@]}" match README '*.*'
        check 0 '^67$' '' "$c" "${i[@]}" compare abc ab
        check 1 '^67$' '' "$c" "${i[@]}" compare --equal abc ab
        check 0 '^ABCÉ$' '' "$c" "${i[@]}" upper abcé
        check 0 '^abc\\x$' '' "$c" "${i[@]}" lower 'ABC\X'
        check 0 '^lossy: TRUE$' '' "$c" "${i[@]}" str-to-fat 2 'a+'
        check 0 '^README$' '' "$c" "${i[@]}" fat-to-str '52 45' 41 44 4D 45
        check 0 '^readme.txt$' '' "$c" "${i[@]}" filter 'r*.txt' "$tmp/names"
        check 0 '^alpha notes.md Readme.TXT readme.txt $' '' \
          bash -c '"$@" | tr "\0" " "' _ "$c" "${i[@]}" sort -z "$tmp/names0"
        check 0 "SupportedLanguages \"$language\"" '' "$c" --image "$image" start
        if [ "$arch" != "$own" ]; then
          check 0 TRUE "handing the .* image $image to $root/bin/collate" "$c" "${i[@]}" --verbose \
            match a a
        fi
      done
    done
    check 0 "^collate $version\$" '' "$c" --version
  done
}

every_command "$tmp/prefix"

# Moved elsewhere, bin/ and share/ together.
mkdir -p "$tmp/elsewhere/deeper"
mv "$tmp/prefix/bin" "$tmp/prefix/share" "$tmp/elsewhere/deeper/"
rm -rf "$tmp/prefix"
every_command "$tmp/elsewhere/deeper"
# Without its share/ folder, collate says which image it looked for.
mkdir -p "$tmp/alone/bin"
cp "$tmp/elsewhere/deeper/bin/collate-x64" "$tmp/alone/bin/"
check 3 '^$' "$tmp/alone/$share/x64/EnglishCollation2.efi" "$tmp/alone/bin/collate-x64" match a a

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
