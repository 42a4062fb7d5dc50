#!/usr/bin/env bash
# At rest, signed in on the demo web app: the program (one folder authorized, no task), a bare
# WebKitGTK window of our own (bare_webview --url) and Debian's Chromium in app mode (--app=), on
# the same page of the same demo service, one after the other in one run. For each, once it has
# settled: the CPU time of its own process and of its whole process tree over the window, as a
# percentage of one core, and the PSS of the whole tree at the end. Then, in a window of its own
# (tracing costs CPU), the program's traffic to the service: the TCP connections its process opens
# (each one TLS handshake), the bytes it sends and receives on them, and the requests the service
# saw from it.
# Needs a display and a session bus (bench/report.sh gives both).
#
#   bench/idle_bench.sh <build folder with -DMIRVAL_BENCH=ON> [seconds, default 60]
#
# Prints one line per peer: "<peer> own_cpu_pct <x> tree_cpu_pct <y> tree_pss_kib <z>" and
# "threads <peer> <thread name>=<ms> ...", then
# "service seconds <s> connections <n> bytes <b> requests <r>".
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
settle=${MIRVAL_IDLE_SETTLE:-20}
[[ -n "${DISPLAY:-}" ]] || { echo "idle_bench: no display" >&2; exit 1; }
work=$(mktemp -d /tmp/mirval-idle-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

coproc demo { exec "$build/tools/demo/mirval_demo_service" --auto-sign-in 2>/dev/null; }
pids+=("$demo_PID")
while IFS= read -r -t 30 line <&"${demo[0]}"; do
  [[ "$line" == ready ]] && break
  export "${line?}"
done
[[ -n "${MIRVAL_WEB_ORIGIN:-}" ]] || { echo "idle_bench: the demo service did not start" >&2; exit 1; }
page="$MIRVAL_WEB_ORIGIN/chat"
port=${MIRVAL_WEB_ORIGIN##*:}

fresh_home() {
  local home
  home=$(mktemp -d "$work/home-XXXXXX")
  mkdir -p "$home"/{config,data/com.mirval.desktop,cache,files}
  mkdir -m 0700 "$home/run"
  echo "$home"
}
# Runs the command in those folders in place of the (background) shell, so "$!" is its own pid.
in_home() {
  local home=$1
  shift
  exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" "$@"
}

# The process and every process below it.
tree() {
  local root=$1
  ps -e -o pid=,ppid= | awk -v root="$root" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      for (i in pids) {
        p = pids[i]
        for (q = p; q != "" && q > 1; q = parent[q]) if (q == root) { print p; break }
      }
    }'
}
# utime + stime in clock ticks, 0 for a process that is gone.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
pss_kib() { awk '/^Pss:/{ s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# The CPU time of each thread of a process in ns (its schedstat), read once a second over the
# window, since the clock ticks of utime + stime are 10 ms each: a process at rest uses a few
# dozen over a minute. A thread that begins in the window counts from zero; one that ends counts
# up to its last reading. Prints the total in ns, then one line per thread name (the main thread
# as "main") with its ns, the busiest first.
thread_cpu() {
  python3 - "$1" "$2" <<'PY'
import os, sys, time
pid, seconds = sys.argv[1], float(sys.argv[2])
def read():
    seen = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return seen
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = "main" if tid == pid else f.read().strip()
        except (OSError, ValueError, IndexError):
            continue
        seen[tid] = (ns, name)
    return seen
first = read()
last = dict(first)
end = time.monotonic() + seconds
while True:
    left = end - time.monotonic()
    if left <= 0:
        break
    time.sleep(min(1.0, left))
    last.update(read())
by_name = {}
for tid, (ns, name) in last.items():
    spent = ns - first.get(tid, (0, name))[0]
    by_name[name] = by_name.get(name, 0) + spent
print(sum(by_name.values()))
for name, spent in sorted(by_name.items(), key=lambda kv: -kv[1]):
    print(name.replace(" ", "_"), spent)
PY
}

# Measures the running peer rooted at `root` over the window; prints its line, then a line
# "threads <peer> <name>=<ms> ..." of where its own process's time went.
measure() {
  local label=$1 root=$2 tree0=0 tree1=0 pss=0 hz own_ns
  hz=$(getconf CLK_TCK)
  declare -A start
  for p in $(tree "$root"); do start[$p]=$(ticks "$p"); done
  thread_cpu "$root" "$seconds" >"$work/threads-$label.txt"
  for p in $(tree "$root"); do
    tree1=$((tree1 + $(ticks "$p")))
    tree0=$((tree0 + ${start[$p]:-0}))
    pss=$((pss + $(pss_kib "$p")))
  done
  [[ -d /proc/$root ]] || { echo "idle_bench: $label ended during the window" >&2; exit 1; }
  own_ns=$(head -n 1 "$work/threads-$label.txt")
  awk -v l="$label" -v own="$own_ns" -v all=$((tree1 - tree0)) -v pss="$pss" -v hz="$hz" \
    -v s="$seconds" 'BEGIN {
      printf "%s own_cpu_pct %.3f tree_cpu_pct %.3f tree_pss_kib %d\n",
             l, 100 * own / 1e9 / s, 100 * all / hz / s, pss }'
  tail -n +2 "$work/threads-$label.txt" | awk -v l="$label" '
    { line = line sprintf(" %s=%.1f", $1, $2 / 1e6) } END { print "threads " l line }'
}

# Ends the peer (a tracer that has just let go may leave it stopped); the tree is killed when it
# does not end within 10 s.
stop() {
  local p
  kill -CONT "$1" 2>/dev/null || true
  kill "$1" 2>/dev/null || true
  for _ in $(seq 20); do
    [[ -d /proc/$1 ]] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null || break
    sleep 0.5
  done
  for p in $(tree "$1") "$1"; do kill -9 "$p" 2>/dev/null || true; done
  wait "$1" 2>/dev/null || true
}

# 1. The program, signed in by the page itself, its device loop polling for the folder.
home=$(fresh_home)
printf '["%s"]' "$home/files" >"$home/data/com.mirval.desktop/authorized_folders.json"
in_home "$home" "$build/mirval" --goto "$page" >/dev/null 2>&1 &
program=$!
pids+=("$program")
timeout 60 xdotool search --sync --onlyvisible --name '^MIRVAL$' >/dev/null
sleep "$settle"
[[ $(readlink "/proc/$program/exe") == */mirval ]] || { echo "idle_bench: not the program" >&2; exit 1; }
measure program "$program"

# 2. The program's traffic to the service, over a window of its own: connect calls to the
#    service's port, and what its sockets sent and received (curl uses send and recv).
requests0=$(curl -s --cacert "$MIRVAL_EXTRA_CA" "$MIRVAL_WEB_ORIGIN/demo/requests" || echo '{}')
timeout -s INT "$seconds" strace -f -qq -e trace=connect,sendto,recvfrom -e signal=none \
  -p "$program" -o "$work/strace.txt" 2>/dev/null || true
requests1=$(curl -s --cacert "$MIRVAL_EXTRA_CA" "$MIRVAL_WEB_ORIGIN/demo/requests" || echo '{}')
connections=$(grep -c "connect(.*sin_port=htons($port)" "$work/strace.txt" || true)
bytes=$(awk '/(sendto|recvfrom)\(/ && / = [0-9]+$/ { s += $NF } END { print s + 0 }' "$work/strace.txt")
requests=$(python3 -c 'import json,sys
a = json.loads(sys.argv[1] or "{}").get("desktop", 0)
b = json.loads(sys.argv[2] or "{}").get("desktop", 0)
print(b - a)' "$requests0" "$requests1")
stop "$program"

# 3. A bare WebKitGTK window on the same page, signed in by the page as well.
home=$(fresh_home)
in_home "$home" "$build/bench/bare_webview" --url "$page" "$MIRVAL_EXTRA_CA" >"$work/bare.out" 2>/dev/null &
bare=$!
pids+=("$bare")
for _ in $(seq 60); do [[ -s "$work/bare.out" ]] && break; sleep 1; done
sleep "$settle"
measure bare "$bare"
stop "$bare"

# 4. Chromium in app mode on the same page, in a new profile, with the flags it needs as root
#    on this closed network; the service's certificate is trusted by its key's hash.
home=$(fresh_home)
spki=$(echo | openssl s_client -connect "127.0.0.1:$port" -servername app.mirval.localhost 2>/dev/null |
  openssl x509 -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)
in_home "$home" chromium --app="$page" --user-data-dir="$home/chromium" --no-sandbox \
  --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --ignore-certificate-errors-spki-list="$spki" \
  >/dev/null 2>&1 &
chromium=$!
pids+=("$chromium")
sleep $((settle + 5))
measure chromium "$chromium"
stop "$chromium"

echo "service seconds $seconds connections $connections bytes $bytes requests $requests"
