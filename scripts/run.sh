#!/usr/bin/env bash
# Installs what the build needs, builds the program and starts it in a real window. Without a
# display it runs on Xvfb and saves a screenshot of the main window to build/screenshot.png;
# started from a terminal it then keeps running until Ctrl+C, otherwise it ends there.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" != "--inside-xvfb" ]]; then
  bash scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C build mirval
  if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec ./build/mirval "$@"
  fi
  # WebKitGTK draws without GPU compositing on Xvfb.
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11
  exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" bash "$0" --inside-xvfb "$@"
fi
shift

./build/mirval "$@" &
program=$!
trap 'kill "$program" 2>/dev/null || true' EXIT

# The main window is the visible toplevel titled "MIRVAL"; give its page a moment to paint.
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^MIRVAL$' | head -n 1)
sleep 3
ffmpeg -loglevel error -y -f x11grab -window_id "$window" -i "$DISPLAY" -frames:v 1 \
  build/screenshot.png
echo "run: the program runs on Xvfb ($DISPLAY); its main window is in build/screenshot.png"

if [[ -t 0 ]]; then
  echo "run: Ctrl+C ends it"
  wait "$program"
fi
