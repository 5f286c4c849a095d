#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the benchmarks, runs our matcher against glibc's and musl's fnmatch on the corpus and
# on the worst-case shapes, counts the entry's instructions, and writes the report with every
# goal marked met or missed, the plot's data and the plot under BUILD_DIR/benchmarks/. --update
# then copies the three to benchmarks/results/, the copy the documentation links to.
#
# One bench_peers invocation per repetition; it times every case with ours, glibc in the C
# locale, glibc in C.UTF-8 and, through its child musl_fnmatch on the same CPU, musl, one right
# after the other: in that order in odd repetitions, in the reverse order in even ones.
#
# usage: benchmarks/run.sh [--update] [BUILD_DIR]      (default: build)
# environment: COLLATION_CORPUS=path (default ../shared/corpus/filenames.txt from the repo root),
#              REPETITIONS=n (default 11, at least 11)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update=0
if [ "${1:-}" = --update ]; then
  update=1
  shift
fi
build=${1:-$root/build}
out=$build/benchmarks
corpus=${COLLATION_CORPUS:-$root/../shared/corpus/filenames.txt}
repetitions=${REPETITIONS:-11}

missing=()
command -v cmake >/dev/null || missing+=("cmake")
command -v python3 >/dev/null || missing+=("python3")
command -v gnuplot >/dev/null || missing+=("gnuplot (Debian: gnuplot-nox)")
command -v musl-gcc >/dev/null || missing+=("musl-gcc (Debian: musl-tools)")
[ -f /usr/include/benchmark/benchmark.h ] || missing+=("Google Benchmark (Debian: libbenchmark-dev)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "benchmarks/run.sh: missing: ${missing[*]}" >&2
  exit 2
fi
if [ ! -r "$corpus" ]; then
  echo "benchmarks/run.sh: cannot read the corpus $corpus (set COLLATION_CORPUS)" >&2
  exit 2
fi
if ! [[ $repetitions =~ ^[0-9]+$ ]] || [ "$repetitions" -lt 11 ]; then
  echo "benchmarks/run.sh: REPETITIONS must be a number of at least 11, not '$repetitions'" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCOLLATION_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$out"

"$out/bench_peers" --write-workload "$out/workload.tsv"
raw=$out/raw.tsv
: >"$raw"
for rep in $(seq 1 "$repetitions"); do
  echo "repetition $rep of $repetitions" >&2
  reverse=()
  [ $((rep % 2)) -eq 1 ] || reverse=(--reverse)
  "$out/bench_peers" "$corpus" "$out/workload.tsv" --musl "$out/musl_fnmatch" "${reverse[@]}" |
    sed "s/^/$rep\t/" >>"$raw"
done

entry=()
if command -v valgrind >/dev/null; then
  "$root/benchmarks/entry_instructions.sh" "$build" >"$out/entry.txt"
  entry=(--entry "$out/entry.txt")
fi
images=()
for image in "$build"/English.efi "$build"/EnglishCollation2.efi "$build"/x64/English.efi \
  "$build"/x64/EnglishCollation2.efi "$build"/aa64/English.efi "$build"/aa64/EnglishCollation2.efi; do
  if [ -f "$image" ]; then images+=(--image "${image#"$build"/}=$(stat -c %s "$image")"); fi
done
# The corpus as the tree sees it, so the report names no folder of the machine that ran it.
corpus_shown=$(realpath -m --relative-to="$root" "$corpus")
matcher=$(git -C "$root" log -1 --format='%h %ad %s' --date=short -- collation/MetaiMatch.cpp)
python3 "$root/benchmarks/report.py" "$raw" --before "$root/benchmarks/results/before.tsv" \
  "${entry[@]}" "${images[@]}" --plot-data "$out/worst-shapes.tsv" \
  --header "Measured $(date -u '+%Y-%m-%d %H:%M UTC') by \`benchmarks/run.sh\` on $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)), $(uname -sr)." \
  --header "Tree $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- collation || echo ' (collation/ modified)'); MetaiMatch from $matcher." \
  --header "Corpus: $corpus_shown; glibc $(ldd --version | head -1 | awk '{print $NF}'), musl $(dpkg-query -W -f='${Version}' musl 2>/dev/null || echo '?')." \
  >"$out/report.md"

python3 "$root/benchmarks/plot.py" "$out/worst-shapes.tsv" "$out/worst-shapes.png"

python3 "$root/benchmarks/matching_goals.py" "$out/workload.tsv" "$raw" >"$out/matching-goals.md"
echo "wrote $out/report.md, $out/worst-shapes.tsv and $out/worst-shapes.png" >&2
if [ $update -eq 1 ]; then
  cp "$out/report.md" "$out/worst-shapes.tsv" "$out/worst-shapes.png" "$root/benchmarks/results/"
  echo "copied them to benchmarks/results/" >&2
fi
