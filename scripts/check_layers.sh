#!/usr/bin/env bash
# Only the GTK backend may include GTK, GLib, WebKit or X11 headers.
set -euo pipefail
cd "$(dirname "$0")/.."
hits=$(grep -rnE '#include *<(gtk/|gdk/|webkit2/|webkit/|X11/|glib|gio/|libnotify/)' src tests \
  --include='*.h' --include='*.cc' | grep -v '^src/platform/gtk/' | grep -v '^tests/gui/' || true)
if [[ -n "$hits" ]]; then
  echo "platform headers outside src/platform/gtk:" >&2
  echo "$hits" >&2
  exit 1
fi
