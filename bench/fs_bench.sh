#!/usr/bin/env bash
# Runs each case of fs_bench in a process of its own, so that the peak memory printed after it
# (maximum resident set, KiB) is that case's alone; for the cases that run GNU find or tail,
# child_peak_kib in the benchmark's own line is the command's.
# Usage: bench/fs_bench.sh <build folder with -DMIRVAL_BENCH=ON>
set -euo pipefail
bin=${1:?build folder}/bench/fs_bench
# Make the tree and the log first, outside the timings.
"$bin" --prepare
for name in BM_FsSearchNoMatch BM_FindInameNoMatch BM_ActivityTail50 BM_ActivityWholeFile50 \
            BM_TailCommand50 BM_FsActivity50 BM_FsActivityWholeLog BM_ActivityReadWholeLog \
            BM_WcLines; do
  /usr/bin/time -f "$name peak_rss_kib=%M" "$bin" --benchmark_filter="^$name/" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
    grep -E "_(mean|median|stddev)|peak_rss"
done
