#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# collate filter and sort against grep and sort, on the same input in the same run: the
# corpus, 1,000,000 names made from it, and 1,000,000 names under one long folder, the input
# worst for collate (every comparison and every match walks the shared prefix first). Each
# command runs REPETITIONS times, interleaved with its peer, and the median wall time counts.
# Writes BUILD_DIR/benchmarks/collate-peers.md; --update also copies it, dated, to
# benchmarks/results/.
#
#   collate filter '*.txt'      against  LC_ALL=C grep -i -E '^.*\.txt$'
#   collate sort                against  LC_ALL=C sort -f -s
#
# Goals: filter within 3 times grep's time, sort no slower than sort -f -s.
# usage: benchmarks/collate_peers.sh [--update] [BUILD_DIR]      (default: build)
# environment: COLLATION_CORPUS=path (default ../shared/corpus/filenames.txt from the repo
#              root), REPETITIONS=n (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update=0
if [ "${1:-}" = --update ]; then
  update=1
  shift
fi
build=${1:-$root/build}
corpus=${COLLATION_CORPUS:-$root/../shared/corpus/filenames.txt}
repetitions=${REPETITIONS:-5}
collate=$build/bin/collate-x64
[ -x "$collate" ] || collate=$build/bin/collate

missing=()
for tool in grep sort awk python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x "$collate" ] || missing+=("$build/bin/collate (build the tree first)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "benchmarks/collate_peers.sh: missing: ${missing[*]}" >&2
  exit 2
fi
if [ ! -r "$corpus" ]; then
  echo "benchmarks/collate_peers.sh: cannot read the corpus $corpus (set COLLATION_CORPUS)" >&2
  exit 2
fi
out=$build/benchmarks
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

awk -v n=1000000 '{ line[NR] = $0 } END { for (i = 0; i < n; i++) printf "d%d/%s\n", int(i / NR), line[i % NR + 1] }' \
  "$corpus" >"$work/million"
folder='Program Files/Vendor Name/Product Suite/Component Directory/Version 10.4.2/'
awk -v n=1000000 -v f="$folder" '{ line[NR] = $0 } END { for (i = 0; i < n; i++) printf "%s%s\n", f, line[(i * 7919) % NR + 1] }' \
  "$corpus" >"$work/deep"

# Wall time of one run in seconds, output thrown away.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >"$work/out" 2>/dev/null || [ $? -eq 1 ]
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))e-6"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# measure NAME INPUT: collate and its peer, interleaved; prints one table row.
measure() {
  local name=$1 input=$2 i ours=() peers=()
  local -a our_cmd peer_cmd
  case $name in
    filter)
      our_cmd=("$collate" filter '*.txt' "$input")
      peer_cmd=(env LC_ALL=C grep -i -E '^.*\.txt$' "$input")
      ;;
    sort)
      our_cmd=("$collate" sort "$input")
      peer_cmd=(env LC_ALL=C sort -f -s "$input")
      ;;
  esac
  for ((i = 0; i < repetitions; i++)); do
    ours+=("$(seconds "${our_cmd[@]}")")
    peers+=("$(seconds "${peer_cmd[@]}")")
  done
  local a b lines_ours lines_peer
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${peers[@]}" | median)
  lines_ours=$("${our_cmd[@]}" 2>/dev/null | wc -l || true)
  lines_peer=$("${peer_cmd[@]}" 2>/dev/null | wc -l || true)
  python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print(f"| {sys.argv[3]} | {sys.argv[4]} | {a:.3f} | {b:.3f} | {a / b:.2f} | {sys.argv[5]} / {sys.argv[6]} |")' \
    "$a" "$b" "$name" "$3" "$lines_ours" "$lines_peer"
}

lines=$(wc -l <"$corpus")
{
  echo "# collate against grep and sort"
  echo
  echo "$(date -u +%Y-%m-%d), $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
    "$(nproc) processors, median of $repetitions runs each; command: benchmarks/collate_peers.sh."
  echo "filter: \`collate filter '*.txt' FILE\` against \`LC_ALL=C grep -i -E '^.*\\.txt\$' FILE\`;"
  echo "sort: \`collate sort FILE\` against \`LC_ALL=C sort -f -s FILE\`. Goals: filter ratio at"
  echo "most 3, sort ratio at most 1."
  echo
  echo "| command | input | collate (s) | peer (s) | ratio | lines out (collate / peer) |"
  echo "| --- | --- | --- | --- | --- | --- |"
  for command in filter sort; do
    measure "$command" "$corpus" "the corpus ($lines names)"
    measure "$command" "$work/million" "1,000,000 names from the corpus"
    measure "$command" "$work/deep" "1,000,000 names under one ${#folder}-byte folder"
  done
} >"$out/collate-peers.md"
cat "$out/collate-peers.md"
if [ "$update" = 1 ]; then
  cp "$out/collate-peers.md" "$root/benchmarks/results/collate-peers-$(date -u +%Y-%m-%d).md"
fi
