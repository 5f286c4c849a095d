#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# collate filter and sort on a corpus of real file names, against the host library: the
# order of collate sort must be that of a stable sort by the host's StriColl, and collate
# filter must keep exactly the lines the host's MetaiMatch accepts. The ASCII lines are also
# checked against `LC_ALL=C sort -fs`, which folds and orders ASCII as StriColl does.
# usage: corpus_test.sh COLLATE IMAGE REFERENCE CORPUS
# Exits 77 (skipped) when the corpus is missing.
set -uo pipefail
collate=$1 image=$2 reference=$3 corpus=$4
if [ ! -r "$corpus" ]; then
  echo "corpus_test: no corpus at $corpus; skipped"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0 passed=0

# same WHAT FILE1 FILE2: the two outputs agree byte for byte.
same() {
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1; first differences:" >&2
    diff "$2" "$3" | head -n 10 >&2
  fi
}

"$collate" --image "$image" sort "$corpus" >"$dir/sorted" || echo "collate sort: exit $?" >&2
"$reference" sort "$corpus" >"$dir/want"
same 'collate sort against the host library' "$dir/want" "$dir/sorted"
if [ "$(wc -l <"$dir/sorted")" -ne "$(wc -l <"$corpus")" ]; then
  failed=$((failed + 1))
  echo "FAILED: collate sort printed $(wc -l <"$dir/sorted") lines of $(wc -l <"$corpus")" >&2
fi

LC_ALL=C grep -a '^[[:print:]]*$' "$corpus" >"$dir/ascii"
"$collate" --image "$image" sort "$dir/ascii" >"$dir/ascii-sorted"
LC_ALL=C sort -fs "$dir/ascii" >"$dir/ascii-want"
same 'collate sort against LC_ALL=C sort -fs on the ASCII lines' "$dir/ascii-want" \
  "$dir/ascii-sorted"

tr '\n' '\0' <"$corpus" >"$dir/corpus0"
"$collate" --image "$image" sort -z "$dir/corpus0" | tr '\0' '\n' >"$dir/sorted0"
same 'collate sort -z against collate sort' "$dir/sorted" "$dir/sorted0"

for pattern in '*.txt' '*.[ch]' '*[0-9]*' '?' '*_*_*' 'gcloud*[a-c]*.1.gz' '[-a]*' '*.*.*.*' \
  '*fő*' '[z-a]*'; do
  "$collate" --image "$image" filter "$pattern" "$corpus" >"$dir/filtered"
  "$reference" filter "$pattern" "$corpus" >"$dir/want"
  same "collate filter '$pattern' against the host library" "$dir/want" "$dir/filtered"
done

echo "corpus: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
