#!/usr/bin/env bash
# The UI thread's longest stall while a page runs each file command on the largest input a page
# may give it (the whole activity log of 1,500,000 lines, a folder of 100,000 entries, a file of
# the 5 MiB fs_read takes), against the same loop while the page only waits: `ui_stall_probe`
# in fresh XDG folders, `runs` times (default 5), the median of each figure.
#
#   bench/ui_stall_bench.sh [build folder, default build-bench] [runs]
# On a display and a session bus (bench/report.sh gives both).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-5}
work=$(mktemp -d /tmp/mirval-stall-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
data = os.path.join(work, "data", "com.mirval.desktop")
files = os.path.join(work, "files")
many = os.path.join(files, "many")
os.makedirs(data, mode=0o700)
os.makedirs(many)
with open(os.path.join(data, "fs-activity.jsonl"), "w") as log:
    for i in range(1500000):
        log.write('{"action":"read","detail":"/home/u/docs/report-%d.txt","ok":true,"ts":1765432100}\n' % i)
for i in range(100000):
    open(os.path.join(many, "entry-%06d.txt" % i), "w").close()
with open(os.path.join(files, "largest.txt"), "w") as f:
    f.write(("x" * 1023 + "\n") * 5120)
with open(os.path.join(data, "authorized_folders.json"), "w") as f:
    f.write('["%s"]' % files)
PY

for _ in $(seq "$runs"); do
  home=$(mktemp -d "$work/home-XXXXXX")
  mkdir -p "$home"/{config,cache}
  mkdir -m 0700 "$home/run"
  cp -r "$work/data" "$home/data"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
    "$build/bench/ui_stall_probe" "$work/files/many" "$work/files/largest.txt" 2>/dev/null |
    awk '/^stall_ms/{ print $2, $3 }' >>"$work/stalls.txt"
  rm -rf "$home"
done
# One line per figure: "<what> <median ms>", the idle loop's two runs taken together.
for what in idle fs_activity fs_list fs_read; do
  printf '%s ' "$what"
  awk -v w="$what" '$1 == w { print $2 }' "$work/stalls.txt" | sort -g |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
done
