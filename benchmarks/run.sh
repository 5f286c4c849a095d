#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds and runs the benchmarks in one run, prints the table of ratios with every goal marked
# met or missed, and draws matcher time against string length on the adversarial shape.
# The table and the plot land in benchmarks/results/.
# usage: benchmarks/run.sh [BUILD_DIR]        (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
results=$root/benchmarks/results

missing=()
command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
command -v python3 >/dev/null || missing+=(python3)
dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q 'install ok installed' ||
  missing+=(libbenchmark-dev)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "benchmarks/run.sh needs: ${missing[*]} (apt-get install them, or run as root)" >&2
    exit 1
  fi
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_collation
mkdir -p "$results"
json=$build/benchmarks/results.json
"$build/benchmarks/bench_collation" --benchmark_out="$json" --benchmark_out_format=json
python3 "$root/benchmarks/report.py" "$json" "$build/benchmarks/adversarial" | tee "$results/report.md"

gnuplot <<GNUPLOT
set terminal png size 900,600 noenhanced
set output "$results/adversarial.png"
set title "MetaiMatch on n 'a' against (\"*a\" x 8) \"b\""
set xlabel "string length n"
set ylabel "time per call (microseconds)"
set logscale xy
set key bottom right
set grid
plot "$build/benchmarks/adversarial-ours.dat" with linespoints title "ours", \
     "$build/benchmarks/adversarial-reference.dat" with linespoints title "reference recursion", \
     "$build/benchmarks/adversarial-fnmatch.dat" with linespoints title "glibc fnmatch (FNM_CASEFOLD)"
GNUPLOT
echo "wrote $results/report.md and $results/adversarial.png"
