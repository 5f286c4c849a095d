#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The installed tree and the Debian package: cmake --install --strip puts in place both hosts,
# stripped; every image and firmware file the build made (signed ones too), byte for byte;
# LICENSE, README, CHANGELOG and docs/; a man page that man renders and groff passes without a
# warning; bash completion that completes collate's commands, options and languages. Then
# cpack -G DEB in the build folder makes a package of the same tree, which lintian passes
# without an error; and the release's SHA256SUMS holds for the installed files.
# Exits 77 (skipped) when man, groff, bash-completion, dpkg-deb or lintian is missing.
# usage: package_test.sh CMAKE CPACK BUILD_DIR SOURCE_DIR
set -uo pipefail
cmake=$1 cpack=$2 build=$3 source_dir=$4
missing=()
for tool in man groff dpkg-deb lintian; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
completion_lib=/usr/share/bash-completion/bash_completion
[ -f "$completion_lib" ] || missing+=(bash-completion)
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: missing ${missing[*]} (Debian packages man-db, groff, dpkg, lintian, bash-completion)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/collation-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAILED: cmake --install --strip" >&2
  exit 1
fi

# Both hosts, stripped: no symbol table left.
for host in collate collate-x64; do
  if [ ! -x "$build/bin/$host" ]; then
    [ "$host" = collate ] && echo "note: this build has no IA-32 host"
    continue
  fi
  if [ ! -x "$prefix/bin/$host" ]; then
    fail "bin/$host not installed"
  elif readelf -S "$prefix/bin/$host" | grep -q '\.symtab'; then
    fail "bin/$host is not stripped"
  elif ! readelf -S "$build/bin/$host" | grep -q '\.symtab'; then
    fail "bin/$host was stripped in the build tree itself"
  else
    echo "ok: bin/$host installed and stripped"
  fi
done

# Every image and firmware file of the build, where collate looks for it.
share=$prefix/share/english-collation
count=0
while read -r what image _; do
  [ "$what" = image ] || continue
  arch=$(basename "$(dirname "$image")")
  [ "$(dirname "$image")" = "$build" ] && arch=ia32
  stem=${image%.efi}
  for file in "$stem.efi" "$stem.ffs" "$stem.signed.efi" "$stem.signed.ffs"; do
    case $file in *.signed.*) [ -f "$file" ] || continue ;; esac
    if cmp -s "$file" "$share/$arch/$(basename "$file")"; then
      count=$((count + 1))
    else
      fail "$arch/$(basename "$file") is not installed as built"
    fi
  done
done <"$build/signing-manifest.txt"
echo "ok: $count images and firmware files installed byte for byte"

# The release's SHA256SUMS checks out against the installed files.
if bash "$source_dir/tools/release-sums.sh" "$build" >/dev/null &&
  (cd "$share" && sha256sum --quiet -c "$build/SHA256SUMS"); then
  echo "ok: SHA256SUMS ($(wc -l <"$build/SHA256SUMS") files) holds for the installed files"
else
  fail "SHA256SUMS does not hold for the installed files"
fi

doc=$prefix/share/doc/english-collation
for file in LICENSE README.md CHANGELOG.md copyright changelog.gz; do
  [ -s "$doc/$file" ] || fail "share/doc/english-collation/$file missing"
done
for file in "$source_dir"/docs/*.md; do
  cmp -s "$file" "$doc/docs/$(basename "$file")" || fail "docs/$(basename "$file") not installed"
done
grep -q '^## 1\.0\.0 - ' "$doc/CHANGELOG.md" || fail "CHANGELOG.md has no 1.0.0 section"

# The man page: man renders it, groff warns nothing.
page=$prefix/share/man/man1/collate.1.gz
if [ ! -f "$page" ]; then
  fail "share/man/man1/collate.1.gz missing"
else
  zcat "$page" >"$work/collate.1"
  warnings=$(groff -man -ww -z "$work/collate.1" 2>&1)
  if [ -z "$warnings" ]; then echo "ok: groff -man -ww -z warns nothing"; else fail "groff warns: $warnings"; fi
  rendered=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err")
  if grep -q '^NAME' <<<"$rendered" && grep -q -- '--db' <<<"$rendered" && [ ! -s "$work/man.err" ]; then
    echo "ok: man -l renders collate.1"
  else
    cat "$work/man.err" >&2
    fail "man -l does not render collate.1"
  fi
  man -l "$prefix/share/man/man1/collate-x64.1.gz" 2>/dev/null | grep -q '^NAME' ||
    fail "collate-x64.1 does not lead to collate.1"
fi

# Completion: what bash offers after each typed prefix.
completes() {  # completes WANT WORD...: the last word is being completed
  local want=$1
  shift
  local got
  got=$(
    # shellcheck disable=SC1090,SC1091
    source "$completion_lib" && source "$prefix/share/bash-completion/completions/collate" &&
      COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE} &&
      _collate collate "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" &&
      printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  )
  if [ "$got" = "$want" ]; then echo "ok: completing '$*': $got"; else fail "completing '$*' gives '$got', expected '$want'"; fi
}
completes "match " collate ma
completes "sort start str-to-fat " collate s
completes "--image --invert-match " collate --i
completes "--db --dbx " collate match --d
completes "en eng " collate --language e
completes "filter " collate --image x.efi fil
[ -e "$prefix/share/bash-completion/completions/collate-x64" ] || fail "no completion for collate-x64"

# The package of the same tree.
rm -f "$build"/english-collation_*.deb
if ! (cd "$build" && "$cpack" -G DEB) >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAILED: cpack -G DEB" >&2
  exit 1
fi
deb=$(ls "$build"/english-collation_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/|/|; s|/$||' | grep -v '^\(\./usr\)\?$' |
  sort >"$work/deb.list"
(cd "$prefix" && find . -mindepth 1 | sed 's|^\./|/|' | sort) >"$work/install.list"
if diff "$work/install.list" "$work/deb.list" >"$work/diff"; then
  echo "ok: the package holds the installed tree"
else
  cat "$work/diff" >&2
  fail "the package's files are not the installed tree's"
fi
lintian "$deb" >"$work/lintian.out" 2>&1
errors=$(grep -E '^E: ' "$work/lintian.out")
if [ -n "$errors" ]; then
  fail "lintian: $errors"
else
  echo "ok: lintian reports no error on $(basename "$deb")"
fi
sed 's/^/  lintian: /' "$work/lintian.out"
exit $failed
