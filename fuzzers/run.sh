#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs one fuzz target for a fixed time: first over its kept reproducers and any corpus it
# grew before, then on new inputs. FUZZ_SECONDS in the environment overrides SECONDS; 0
# skips the run (exit 77, which ctest reports as skipped).
# usage: run.sh FUZZERS_DIR TARGET SECONDS CORPUS_DIR [libFuzzer options...]
#   e.g. fuzzers/run.sh build/fuzz/fuzzers metaimatch 600 build/fuzz-corpus
# FUZZ_SEEDS may name one more folder of starting inputs (pe_loader starts from build/x64).
set -euo pipefail
dir=$1 target=$2 seconds=${FUZZ_SECONDS:-$3} corpus=$4
shift 4
if [ "$seconds" = 0 ]; then
  echo "fuzz_$target: FUZZ_SECONDS=0, not run"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$corpus/$target"
seeds=()
[ -d "$here/regressions/$target" ] && seeds+=("$here/regressions/$target")
[ -n "${FUZZ_SEEDS:-}" ] && seeds+=("$FUZZ_SEEDS")
# -timeout: one input may take at most 10 s; -rss_limit_mb: no input may need 2 GiB.
exec "$dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$corpus/$target-" "$@" "$corpus/$target" "${seeds[@]}"
