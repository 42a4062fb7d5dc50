#!/usr/bin/env bash
# Runs one program of the GUI suite on a private X server, without a session bus (as in CI: the
# program must start and work without one), with the settings WebKitGTK needs under Xvfb.
set -euo pipefail
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
# Test cases start side by side: each begins its search for a free display at its own number.
# An X server resets each time its last client leaves, and a connection made during the reset is
# refused: the cases connect and leave all the time (each look at the screen, a program's first
# and second start), so the server never resets.
# The case runs in a process group of its own (job control), which is ended whole when the case
# ends, also when it fails or is stopped: no bus, peer or program it started outlives it.
set -m
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x900x24 -nolisten tcp -noreset" "$@" &
case_group=$!
trap 'kill -KILL -- "-$case_group" 2>/dev/null || true' EXIT
trap 'exit 143' TERM INT
wait "$case_group"
