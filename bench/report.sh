#!/usr/bin/env bash
# Builds the benchmarks (Release, -DMIRVAL_BENCH=ON) and runs each against its peer in the same
# run, then prints the performance report as Markdown (docs/performance.md is one such output).
# Without a display it runs on Xvfb, and without a session bus in a D-Bus session of its own, as
# on any desktop: without one, each program's every bus connection would first try to start a bus
# (a search of PATH and a fork), a cost no desktop session has.
#
#   bench/report.sh [build folder, default build-bench] > docs/performance.md
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}

if [[ "${MIRVAL_REPORT_INSIDE:-}" != 1 ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRVAL_BENCH=ON >/dev/null
  ninja -C "$build" mirval startup_bench bridge_probe bare_webview fs_bench url_bench \
    remote_read_bench ui_stall_probe mirval_demo_service >&2
  export MIRVAL_REPORT_INSIDE=1
  # Only the report goes to standard output: the runs below, and the daemons a session starts
  # (a D-Bus session's activated services write to the bus's standard output), write to standard
  # error, and the report comes from a file of its own.
  MIRVAL_REPORT_OUT=$(mktemp /tmp/mirval-report-out-XXXXXX)
  export MIRVAL_REPORT_OUT
  trap 'rm -f "$MIRVAL_REPORT_OUT"' EXIT
  if [[ -z "${DISPLAY:-}" ]]; then
    export WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1 MIRVAL_REPORT_XVFB=1
    # No reset when the last client leaves: a start made during one would be refused.
    xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp -noreset" bash "$0" "$build" >&2
  else
    bash "$0" "$build" >&2
  fi
  cat "$MIRVAL_REPORT_OUT"
  exit
fi

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  export MIRVAL_REPORT_BUS=1
  exec dbus-run-session -- bash "$0" "$build"
fi

b=$build/bench
work=$(mktemp -d /tmp/mirval-report-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Fresh XDG folders for one process, as after an install; prints the folder.
fresh_home() {
  local home
  home=$(mktemp -d "$work/home-XXXXXX")
  mkdir -p "$home"/{config,data,cache}
  mkdir -m 0700 "$home/run"
  echo "$home"
}
# The command run in those folders.
in_home() {
  local home=$1
  shift
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" "$@"
}
# A desktop session's login keyring, unlocked as at log-in. Without one, a fresh bus starts a
# keyring with no collection, and the first key the program keeps opens its "choose a password"
# prompt, which nobody here answers: the figures would then be of a program waiting on a prompt.
keyring_home=$(fresh_home)
printf 'report' | in_home "$keyring_home" gnome-keyring-daemon --unlock --components=secrets \
  --foreground >/dev/null 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.1
done
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
json_field() { # file, benchmark name, field: the median aggregate's value
  python3 -c 'import json,sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
print("%.1f" % next(r[sys.argv[3]] for r in runs
           if r["run_name"].startswith(sys.argv[2] + "/") or r["run_name"] == sys.argv[2]
           if r.get("aggregate_name", "median") == "median"))' "$@"
}

# 1. Start-up to the start page's load-finished.
"$b/startup_bench" 10 >"$work/startup.txt"
start_program=$(awk '/^MIRVAL /{ for (i = 1; i <= NF; i++) if ($i == "median") print $(i + 1) }' "$work/startup.txt")
start_floor=$(awk '/^minimal WebKitGTK/{ for (i = 1; i <= NF; i++) if ($i == "median") print $(i + 1) }' "$work/startup.txt")
start_unconfined=$(awk '/^the same without the sandbox/{ for (i = 1; i <= NF; i++) if ($i == "median") print $(i + 1) }' "$work/startup.txt")
# The spread of the program's starts: "min–max".
start_spread=$(awk '/^MIRVAL /{ for (i = 1; i <= NF; i++) { if ($i == "min") lo = $(i + 1); if ($i == "max") hi = $(i + 1) } print lo "–" hi }' "$work/startup.txt")

# 2. A command round trip from the page: fs_stat through the bridge against a bare
#    script-message round trip; five processes of each, the median of their means.
for _ in 1 2 3 4 5; do
  home=$(fresh_home)
  mkdir -p "$home/files" "$home/data/com.mirval.desktop"
  echo "some text" >"$home/files/note.txt"
  printf '["%s"]' "$home/files" >"$home/data/com.mirval.desktop/authorized_folders.json"
  in_home "$home" "$b/bridge_probe" "$home/files/note.txt" 2000 2>/dev/null |
    awk '/^roundtrip_us/{ print $2 }' >>"$work/bridge.txt"
  home=$(fresh_home)
  in_home "$home" "$b/bare_webview" --roundtrip 2000 2>/dev/null |
    awk '/^roundtrip_us/{ print $2 }' >>"$work/bare.txt"
done
bridge_us=$(median <"$work/bridge.txt")
bare_us=$(median <"$work/bare.txt")

# 3. fs_search against GNU find on the same tree, no match (the whole tree is walked).
"$b/fs_bench" --prepare >/dev/null
"$b/fs_bench" --benchmark_filter='^(BM_FsSearchNoMatch|BM_FindInameNoMatch)/' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/fs.json" 2>/dev/null
search_ms=$(json_field "$work/fs.json" BM_FsSearchNoMatch real_time)
find_ms=$(json_field "$work/fs.json" BM_FindInameNoMatch real_time)

# 4. URL parsing against libcurl's URL API on the same inputs.
"$b/url_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/url.json" 2>/dev/null
parse_ours=$(json_field "$work/url.json" BM_ParseMirval cpu_time)
parse_curl=$(json_field "$work/url.json" BM_ParseCurl cpu_time)
round_ours=$(json_field "$work/url.json" BM_ParseAndSerializeMirval cpu_time)
round_curl=$(json_field "$work/url.json" BM_ParseAndSerializeCurl cpu_time)
url_unit=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["benchmarks"][0]["time_unit"])' "$work/url.json")

# 5. The fs_activity command on a log of 1,000,000 lines: the last 50 lines against GNU tail, and
#    the whole log against wc -l reading the same bytes.
"$b/fs_bench" --benchmark_filter='^(BM_FsActivity50|BM_TailCommand50|BM_FsActivityWholeLog|BM_ActivityReadWholeLog|BM_WcLines)/' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/activity.json" 2>/dev/null
activity50_us=$(json_field "$work/activity.json" BM_FsActivity50 real_time)
tail50_us=$(json_field "$work/activity.json" BM_TailCommand50 real_time)
activity_all_ms=$(json_field "$work/activity.json" BM_FsActivityWholeLog real_time)
activity_read_ms=$(json_field "$work/activity.json" BM_ActivityReadWholeLog real_time)
wc_ms=$(json_field "$work/activity.json" BM_WcLines real_time)

# 6. A remote "read" step on a 1 GiB text file against cat: whole-process time of each (median
#    of 5, alternating, from the page cache), throughput and peak resident memory.
bash bench/remote_read_bench.sh "$build" >"$work/read.txt"
read_field() { # label, field: median seconds (s), MiB/s (rate) or peak MiB (peak)
  awk -v l="$1" -v f="$2" '$1 == l && $2 == "median" {
    if (f == "s") print $3; else if (f == "rate") print $(NF - 4); else print $(NF - 1) }' "$work/read.txt"
}
read_s=$(read_field read s)
cat_s=$(read_field cat s)
read_rate=$(read_field read rate)
cat_rate=$(read_field cat rate)
read_peak=$(read_field read peak)
cat_peak=$(read_field cat peak)

# 6b. The UI thread's longest stall while a page runs each file command on the largest input it
#     may give, against the same loop while the page only waits (median of 5 processes).
bash bench/ui_stall_bench.sh "$build" 5 >"$work/stall.txt"
stall() { awk -v w="$1" '$1 == w { print $2 }' "$work/stall.txt"; }
stall_idle=$(stall idle)
stall_activity=$(stall fs_activity)
stall_list=$(stall fs_list)
stall_read=$(stall fs_read)

# 7. Resident memory of the native process at idle (env replaces itself with the program, so "$!"
#    is the program's own process): 10 s after its start page has loaded,
#    against the bare program on the same page. The web content runs in WebKit's own processes
#    in both; they are not counted.
rss_kib() { awk '/^VmRSS:/{ print $2 }' "/proc/$1/status"; }
home=$(fresh_home)
env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" "$build/mirval" >/dev/null 2>&1 &
program=$!
# Its main window is the visible toplevel titled "MIRVAL" (nothing else here has that title).
timeout 60 xdotool search --sync --onlyvisible --name '^MIRVAL$' >/dev/null
sleep 10
[[ $(readlink "/proc/$program/exe") == */mirval ]] || { echo "report: not the program" >&2; exit 1; }
program_kib=$(rss_kib "$program")
kill "$program"
wait "$program" 2>/dev/null || true
home=$(fresh_home)
coproc bare { exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" "$b/bare_webview" --idle 2>/dev/null; }
bare_pid=$bare_PID
read -r -t 60 _ <&"${bare[0]}"
sleep 10
[[ $(readlink "/proc/$bare_pid/exe") == */bare_webview ]] || { echo "report: not the bare program" >&2; exit 1; }
bare_kib=$(rss_kib "$bare_pid")
kill "$bare_pid"
wait "$bare_pid" 2>/dev/null || true

# 8. At rest, signed in on the demo web app with a folder authorized: the program against a bare
#    WebKitGTK window and against Chromium's app window on the same page (CPU over 60 s and the
#    whole tree's PSS), and the program's traffic to the service over another 60 s.
idle_s=60
# The demo service writes down its own counts at each of the traffic window's two readings.
MIRVAL_DEMO_TRAFFIC_LOG="$work/traffic.txt" bash bench/idle_bench.sh "$build" "$idle_s" >"$work/idle.txt"
idle() { # peer, field
  awk -v l="$1" -v f="$2" '$1 == l { for (i = 2; i < NF; i++) if ($i == f) print $(i + 1) }' "$work/idle.txt"
}
per_hour() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n * 3600 / s }'; }
cpu_own=$(idle program own_cpu_pct)
cpu_tree=$(idle program tree_cpu_pct)
pss_tree=$(idle program tree_pss_kib)
bare_cpu_own=$(idle bare own_cpu_pct)
bare_cpu_tree=$(idle bare tree_cpu_pct)
bare_pss_tree=$(idle bare tree_pss_kib)
chromium_cpu_own=$(idle chromium own_cpu_pct)
chromium_cpu_tree=$(idle chromium tree_cpu_pct)
chromium_pss_tree=$(idle chromium tree_pss_kib)
traffic_s=$(idle service seconds)
requests_h=$(per_hour "$(idle service requests)" "$traffic_s")
# The connections the service saw the program's client open over the window (its two readings,
# the last two lines), each begun with one TLS handshake.
traffic() { # reading (1 or 2), field
  tail -n 2 "$work/traffic.txt" | awk -v n="$1" -v f="$2" 'NR == n { for (i = 1; i < NF; i++) if ($i == f) print $(i + 1) }'
}
handshakes=$(($(traffic 2 desktop_connections) - $(traffic 1 desktop_connections)))
handshakes_h=$(per_hour "$handshakes" "$traffic_s")
connections_all=$(traffic 2 desktop_connections)
bytes_h=$(per_hour "$(idle service bytes)" "$traffic_s")
# For a million devices: per second across the fleet, and the bandwidth in Mbit/s.
fleet_rate() { awk -v h="$1" 'BEGIN { printf "%.0f", h * 1e6 / 3600 }'; }
fleet_mbit=$(awk -v b="$bytes_h" 'BEGIN { printf "%.0f", b * 8 * 1e6 / 3600 / 1e6 }')
kib_h=$(awk -v b="$bytes_h" 'BEGIN { printf "%.0f", b / 1024 }')

# Where each own process's time at rest went, thread by thread (ms over the window): rows for
# the names either process has, the busiest first by the program's figure.
thread_rows() {
  python3 - "$work/idle.txt" <<'PY'
import sys
peers = {}
for line in open(sys.argv[1]):
    words = line.split()
    if len(words) >= 2 and words[0] == "threads":
        peers[words[1]] = dict((k, float(v)) for k, v in (w.split("=", 1) for w in words[2:]))
ours, bare = peers.get("program", {}), peers.get("bare", {})
def role(name, process):
    if name == "main":
        return "the main (UI) thread"
    if name == process:
        return "the engine's threads without a name of their own (its allocator's scavenger among them)"
    if name == "mirval_pool":
        return "the program's pool (the device loop and the asynchronous commands)"
    return name
rows = {}
for names, process, column in ((ours, "mirval", 0), (bare, "bare_webview", 1)):
    for name, ms in names.items():
        rows.setdefault(role(name, process), [0.0, 0.0])[column] += ms
total = [sum(r[0] for r in rows.values()), sum(r[1] for r in rows.values())]
for name, (a, b) in sorted(rows.items(), key=lambda kv: -max(kv[1])):
    if max(a, b) >= 0.5:
        print(f"| {name} | {a:.1f} ms | {b:.1f} ms |")
print(f"| all threads | {total[0]:.1f} ms | {total[1]:.1f} ms |")
PY
}
webkit=$(pkg-config --modversion webkit2gtk-4.1)
cpu=$(awk -F': ' '/^model name/{ print $2; exit }' /proc/cpuinfo)

cat >"$MIRVAL_REPORT_OUT" <<EOF
# Performance

Each figure is a ratio of the program to a peer measured in the same run of \`bench/report.sh\`
(Release build, -DMIRVAL_BENCH=ON); below 1 the program is faster or smaller, above 1 the peer
is. The peers are the floor each cost can have on this machine, so a ratio says how much the
program adds on top of the platform it runs on.

Run: $(date -u +%Y-%m-%d), $(nproc) CPUs ($cpu), WebKitGTK $webkit, $( [[ -n "${MIRVAL_REPORT_XVFB:-}" ]] && echo "on Xvfb" || echo "on display $DISPLAY" ), $( [[ -n "${MIRVAL_REPORT_BUS:-}" ]] && echo "in a D-Bus session of its own" || echo "on the desktop's session bus" ).
Absolute times vary from run to run on this virtual machine, by a tenth or more; the ratios
compare two things measured side by side.

| figure | program | peer | ratio | reproduce |
|---|---|---|---|---|
| start-up to the start page's load-finished (median of 10 first starts, the program's from $start_spread ms) | $start_program ms | $start_floor ms (bare WebKitGTK program loading the same bytes, in the same sandbox) | $(ratio "$start_program" "$start_floor") | \`$b/startup_bench 10\` |
| what the engine's sandbox costs a start: the bare program with it against without it (median of the same 10 rounds) | $start_floor ms | $start_unconfined ms (the bare program without the sandbox) | $(ratio "$start_floor" "$start_unconfined") | \`$b/startup_bench 10\` |
| command round trip from a page: \`fs_stat\` through the bridge (mean of 2000 calls, median of 5 processes) | $bridge_us µs | $bare_us µs (bare script-message round trip) | $(ratio "$bridge_us" "$bare_us") | \`bench/report.sh\` (runs \`bridge_probe\` and \`bare_webview --roundtrip\`) |
| \`fs_search\` over the benchmark tree, no match (median of 5) | $search_ms ms | $find_ms ms (GNU find -iname) | $(ratio "$search_ms" "$find_ms") | \`bench/fs_bench.sh $build\` |
| URL parsing, one pass over the inputs of urltestdata.json (median of 5) | $parse_ours $url_unit | $parse_curl $url_unit (libcurl URL API) | $(ratio "$parse_ours" "$parse_curl") | \`$b/url_bench\` |
| URL parse and serialize, one pass over the same inputs (median of 5) | $round_ours $url_unit | $round_curl $url_unit (libcurl) | $(ratio "$round_ours" "$round_curl") | \`$b/url_bench\` |
| \`fs_activity\` with \`limit\` 50 on a log of 1,000,000 lines (median of 5) | $activity50_us µs | $tail50_us µs (GNU tail -n 50, a process) | $(ratio "$activity50_us" "$tail50_us") | \`bench/fs_bench.sh $build\` |
| \`fs_activity\` of the whole log of 1,000,000 lines (median of 5) | $activity_all_ms ms | $wc_ms ms (wc -l, a process) | $(ratio "$activity_all_ms" "$wc_ms") | \`bench/fs_bench.sh $build\` |
| the same log read, split and checked, no reply built (median of 5) | $activity_read_ms ms | $wc_ms ms (wc -l, a process) | $(ratio "$activity_read_ms" "$wc_ms") | \`bench/fs_bench.sh $build\` |
| remote "read" step on a 1 GiB text file, whole process (median of 5) | $read_s s ($read_rate MiB/s) | $cat_s s ($cat_rate MiB/s, cat) | $(ratio "$read_s" "$cat_s") | \`bench/remote_read_bench.sh $build\` |
| peak resident memory of that read | $read_peak MiB | $cat_peak MiB (cat) | $(ratio "$read_peak" "$cat_peak") | \`bench/remote_read_bench.sh $build\` |
| the UI thread's longest stall while a page reads the whole activity log of 1,500,000 lines (median of 5 processes) | $stall_activity ms | $stall_idle ms (the same loop while the page waits) | $(ratio "$stall_activity" "$stall_idle") | \`bench/ui_stall_bench.sh $build\` |
| the same while it lists a folder of 100,000 entries | $stall_list ms | $stall_idle ms | $(ratio "$stall_list" "$stall_idle") | \`bench/ui_stall_bench.sh $build\` |
| the same while it reads a file of 5 MiB, the largest \`fs_read\` takes | $stall_read ms | $stall_idle ms | $(ratio "$stall_read" "$stall_idle") | \`bench/ui_stall_bench.sh $build\` |
| resident memory of the native process at idle, 10 s after the start page loaded | $program_kib KiB | $bare_kib KiB (bare WebKitGTK program on the same page) | $(ratio "$program_kib" "$bare_kib") | \`bench/report.sh\` |
| CPU at rest of the program's own process, signed in on the demo web app, a folder authorized (% of a core over ${idle_s} s) | $cpu_own % | $bare_cpu_own % (bare WebKitGTK window's process on the same page) | $(ratio "$cpu_own" "$bare_cpu_own") | \`bench/idle_bench.sh $build\` |
| the same against Chromium's browser process | $cpu_own % | $chromium_cpu_own % (Chromium \`--app=\` on the same page) | $(ratio "$cpu_own" "$chromium_cpu_own") | \`bench/idle_bench.sh $build\` |
| CPU at rest of the whole process tree (% of a core over ${idle_s} s) | $cpu_tree % | $bare_cpu_tree % (bare WebKitGTK window's tree) | $(ratio "$cpu_tree" "$bare_cpu_tree") | \`bench/idle_bench.sh $build\` |
| the same against Chromium's whole tree | $cpu_tree % | $chromium_cpu_tree % (Chromium \`--app=\`) | $(ratio "$cpu_tree" "$chromium_cpu_tree") | \`bench/idle_bench.sh $build\` |
| memory at rest of the whole process tree (PSS) | $pss_tree KiB | $bare_pss_tree KiB (bare WebKitGTK window's tree) | $(ratio "$pss_tree" "$bare_pss_tree") | \`bench/idle_bench.sh $build\` |
| the same against Chromium's whole tree | $pss_tree KiB | $chromium_pss_tree KiB (Chromium \`--app=\`) | $(ratio "$pss_tree" "$chromium_pss_tree") | \`bench/idle_bench.sh $build\` |
| TLS handshakes per hour of a signed-in device (the connections the service saw its client open over ${traffic_s} s, $handshakes, each begun with one handshake; $connections_all since its start) | $handshakes_h | $requests_h (the requests it made, one handshake each without kept connections) | $(ratio "$handshakes_h" "$requests_h") | \`bench/idle_bench.sh $build\` |

Where the two own processes' CPU time at rest went over the same ${idle_s} s, by thread:

| thread | program | bare WebKitGTK window |
|---|---|---|
$(thread_rows)

What each compares:

- Start-up: \`startup_bench\` spawns \`startup_probe\` (the program's own backend, with the icon
  set its main passes, and setup) and \`minimal_webview\` alternately, each in fresh XDG folders,
  and times spawn to the start page's load-finished. Both are on the same session bus, and both
  run their web process in WebKitGTK's sandbox (bubblewrap, seccomp, xdg-dbus-proxy); a third
  start of the bare program in each round leaves the sandbox out, for what it costs.
- Round trip: in \`bridge_probe\` the start page awaits \`fs_stat\` on a file in an authorized
  folder through \`window.__DESKTOP_IPC__\`, one call after another: the shim, the web process
  extension's user message, the grant check, the router, the stat and the reply. \`bare_webview\` awaits a script message
  whose handler answers a fixed object at once.
- \`fs_search\`: the page search walks the tree that \`fs_bench --prepare\` makes, case-folding
  each name; GNU find -iname walks the same tree.
- URL parsing: our WHATWG parser against libcurl's \`curl_url_set\` on the same inputs.
- \`fs_activity\`: the command itself on the headless backend, its activity file a generated log
  of 1,000,000 lines; the last 50 against GNU tail -n 50 and the whole log (a limit above the
  count) against wc -l, each peer a process of its own, as \`fs_bench\` runs them. The read alone
  is the same pass over the log with each line handed on and dropped; what the whole-log row
  adds to it is the reply, a JSON string for each of the million lines.
- UI stall: \`ui_stall_probe\` starts the program as it starts, with a 1 ms timer on its UI
  thread that records the longest gap between two of its runs, while the start page awaits
  \`fs_activity\` of the whole log, \`fs_list\` of the folder and \`fs_read\` of the file, one
  after the other; the peer is the same gap while the page awaits a 3 s timer. The commands do
  their file work on the pool; what the UI thread keeps is handing the reply to the web process.
- Remote read: \`remote_read_bench\` runs the executor's "read" step of the assistant's file
  tasks on a 1 GiB text file in an authorized folder, as a whole process, against cat of the same
  file; both read from the page cache after one warm-up read each.
- Memory: VmRSS of the program's own process and of the bare program's, both on the start page.

- At rest: \`idle_bench.sh\` starts the demo service with the page signing itself in, then the
  program (a folder authorized, so its device loop polls), the bare WebKitGTK window
  (\`bare_webview --url\`) and Chromium in app mode on the same page, one after the other, each in
  fresh folders, lets each settle, and reads the CPU time of its own process (each thread's
  scheduler run time, read every second: clock ticks are too coarse for a process at rest) and
  of every process below it (utime + stime) over the window, and the PSS of them all at its end. The page itself
  asks the service for its transcript every 2 s in all three.

## What one device costs the service

Measured above on the program's own process over ${traffic_s} s at rest, signed in with a folder
authorized (its device loop's polls, presence and profile and language checks; the web app's own
requests are the page's, the same in any browser, and not counted): per hour, **$requests_h
requests**, **$handshakes_h TLS handshakes** and **$kib_h KiB** sent and received (TLS records
included). For a million such devices that is $(fleet_rate "$requests_h") requests per second,
$(fleet_rate "$handshakes_h") handshakes per second and about $fleet_mbit Mbit/s, around the
clock, before any task or page traffic. A handshake costs the service far more CPU than a
request on a kept connection, so the handshake rate is the figure that sizes its TLS front.

This file is the output of \`bash bench/report.sh > docs/performance.md\`.
EOF
