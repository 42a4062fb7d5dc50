#!/usr/bin/env bash
# Runs one program of the Wayland suite in a Wayland session of its own: weston on its headless
# backend, GTK on the Wayland backend, no X server and no session bus (each case brings its own).
set -euo pipefail
runtime=$(mktemp -d /tmp/mirval-weston-XXXXXX)
chmod 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
socket="wayland-mirval"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --no-config \
  --log="$runtime/weston.log" &
weston_pid=$!
case_group=""
cleanup() {
  if [[ -n "$case_group" ]]; then kill -KILL -- "-$case_group" 2>/dev/null || true; fi
  kill "$weston_pid" 2>/dev/null || true
  wait "$weston_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
for _ in $(seq 1 200); do
  [[ -S "$runtime/$socket" ]] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    cat "$runtime/weston.log" >&2
    exit 1
  fi
  sleep 0.05
done
[[ -S "$runtime/$socket" ]] || { echo "weston did not start" >&2; exit 1; }
# A full path: each case moves XDG_RUNTIME_DIR into a fresh home of its own.
export WAYLAND_DISPLAY="$runtime/$socket" GDK_BACKEND=wayland XDG_SESSION_TYPE=wayland
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
# The case runs in a process group of its own (job control), which is ended whole when the case
# ends, also when it fails or is stopped: no bus, peer or program it started outlives it.
set -m
"$@" &
case_group=$!
wait "$case_group"
