#!/usr/bin/env bash
# A 1 GiB text file read through the executor's "read" step, against cat of the same file:
# whole-process wall time, throughput and peak memory (maximum resident set) of each, five
# runs apiece, alternating, after one warm-up read of each so both read from the page cache.
# The file is made once under $MIRVAL_BENCH_DIR (default: <temp>/mirval-read-bench) and kept.
# Usage: bench/remote_read_bench.sh <build folder with -DMIRVAL_BENCH=ON>
set -euo pipefail
bin=${1:?build folder}/bench/remote_read_bench
dir=${MIRVAL_BENCH_DIR:-${TMPDIR:-/tmp}/mirval-read-bench}
file=$dir/report.txt
bytes=$((1024 * 1024 * 1024))
runs=5
mkdir -p "$dir"
"$bin" --prepare "$file" "$bytes"
size=$(stat -c %s "$file")

measure() {  # label, command...: prints "<label> <seconds> <peak KiB>"
  local label=$1 out
  shift
  out=$( { /usr/bin/time -f "%e %M" "$@" > /dev/null; } 2>&1 | tail -1)
  echo "$label $out"
}

cat "$file" > /dev/null
"$bin" "$file" > /dev/null
results=$(for _ in $(seq $runs); do
  measure cat cat "$file"
  measure read "$bin" "$file"
done)
echo "file: $file ($size bytes)"
for label in cat read; do
  times=$(echo "$results" | awk -v l="$label" '$1 == l { print $2 }' | sort -n)
  peak=$(echo "$results" | awk -v l="$label" '$1 == l && $3 > m { m = $3 } END { print m }')
  echo "$times" | awk -v l="$label" -v size="$size" -v peak="$peak" '
    { t[NR] = $1 }
    END {
      med = t[int((NR + 1) / 2)]
      printf "%-4s median %.2f s (min %.2f, max %.2f)  %.0f MiB/s  peak_rss %.1f MiB\n",
             l, med, t[1], t[NR], size / 1048576 / med, peak / 1024
    }'
done
