#!/usr/bin/env bash
# Installs what the build needs, builds the program and the demo service, and starts both: the
# program in a real window, pointed at the demo service's web app (tools/demo), in a demo profile
# of its own (build/demo-home) with a folder of sample files authorized. The first sign-in
# starts a task in which the assistant tidies that folder, asking before each change.
# Without a display it runs on Xvfb, signs the page in by itself and saves a screenshot of the
# screen to build/screenshot.png; started from a terminal it then keeps running until Ctrl+C,
# otherwise it ends there.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" != "--inside-xvfb" ]]; then
  bash scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C build mirval mirval_demo_service
  if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    export MIRVAL_RUN_MODE=display
    exec bash "$0" --inside-xvfb "$@"
  fi
  # WebKitGTK draws without GPU compositing on Xvfb. The server does not reset when its last
  # client leaves, which would refuse a connection made meanwhile (the program's or a look at
  # the screen).
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 MIRVAL_RUN_MODE=xvfb
  exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp -noreset" bash "$0" --inside-xvfb "$@"
fi
shift

# A fresh demo profile each run, so the run never touches the user's own MIRVAL state.
profile=$PWD/build/demo-home
rm -rf "$profile"
mkdir -p "$profile"/{config,data/com.mirval.desktop,cache,Documents}
mkdir -m 0700 "$profile/run"
printf 'call the bank\nsend the invoice\n' >"$profile/Documents/notes.txt"
printf 'Q3 figures\n' >"$profile/Documents/old-report.txt"
: >"$profile/Documents/scratch.txt"
printf '["%s"]\n' "$profile/Documents" >"$profile/data/com.mirval.desktop/authorized_folders.json"
export XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache \
  XDG_RUNTIME_DIR=$profile/run

service_flags=(--tour)
program_flags=()
if [[ "$MIRVAL_RUN_MODE" == xvfb ]]; then service_flags+=(--auto-sign-in); fi

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
coproc demo { exec ./build/tools/demo/mirval_demo_service "${service_flags[@]}"; }
pids+=("$demo_PID")
# The service prints the variables that point the program at it, then "ready".
while IFS= read -r -t 30 line <&"${demo[0]}"; do
  [[ "$line" == ready ]] && break
  export "${line?}"
  echo "run: $line"
done
[[ -n "${MIRVAL_WEB_ORIGIN:-}" ]] || { echo "run: the demo service did not start" >&2; exit 1; }

if [[ "$MIRVAL_RUN_MODE" == xvfb ]]; then program_flags+=(--goto "$MIRVAL_WEB_ORIGIN/chat"); fi
./build/mirval "${program_flags[@]}" "$@" &
program=$!
pids+=("$program")

if [[ "$MIRVAL_RUN_MODE" == display ]]; then
  echo "run: press \"Get started\", then sign in; the assistant tidies $profile/Documents"
  wait "$program"
  exit
fi

# The main window is the visible toplevel titled "MIRVAL"; the approval window joins it once
# the assistant wants to change a file. Either way, give the pages a moment to paint.
timeout 60 xdotool search --sync --onlyvisible --name '^MIRVAL$' >/dev/null
for _ in $(seq 60); do
  [[ $(xdotool search --onlyvisible --name '^MIRVAL$' | wc -l) -ge 2 ]] && break
  sleep 1
done
sleep 3
ffmpeg -loglevel error -y -f x11grab -video_size 1280x900 -i "$DISPLAY" -frames:v 1 \
  build/screenshot.png
echo "run: the program runs on Xvfb ($DISPLAY) against the demo service; the screen is in" \
  "build/screenshot.png"

if [[ -t 0 ]]; then
  echo "run: Ctrl+C ends it"
  wait "$program"
fi
