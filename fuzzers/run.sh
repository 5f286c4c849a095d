#!/usr/bin/env bash
# Runs one fuzz target for a fixed time: first over its kept reproducers and any corpus it
# grew before, then on new inputs.
# usage: run.sh FUZZERS_DIR TARGET SECONDS CORPUS_DIR [libFuzzer options...]
#   e.g. fuzzers/run.sh build/fuzz/fuzzers metaimatch 600 build/fuzz-corpus
# FUZZ_SEEDS may name one more folder of starting inputs (pe_loader starts from build/x64).
set -euo pipefail
dir=$1 target=$2 seconds=$3 corpus=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$corpus/$target"
seeds=()
[ -d "$here/regressions/$target" ] && seeds+=("$here/regressions/$target")
[ -n "${FUZZ_SEEDS:-}" ] && seeds+=("$FUZZ_SEEDS")
# -timeout: one input may take at most 10 s; -rss_limit_mb: no input may need 2 GiB.
exec "$dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$corpus/$target-" "$@" "$corpus/$target" "${seeds[@]}"
