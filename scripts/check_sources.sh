#!/usr/bin/env bash
# Only the GTK backend may include GTK, GLib, WebKit or X11 headers; of the tests, only the
# real-backend suites, and the scenarios that drive the X server as a person's desktop would.
set -euo pipefail
cd "$(dirname "$0")/.."
hits=$(grep -rnE '#include *<(gtk/|gdk/|webkit2/|webkit/|X11/|glib|gio/|libnotify/)' src tests \
  --include='*.h' --include='*.cc' | grep -v '^src/platform/gtk/' | grep -v '^tests/gui/' \
  | grep -v '^tests/scenarios/' || true)
if [[ -n "$hits" ]]; then
  echo "platform headers outside src/platform/gtk:" >&2
  echo "$hits" >&2
  exit 1
fi

# JSON from outside is read only through parse_json, which bounds how deeply a text may nest.
hits=$(grep -rnE '\b(json|ordered_json|basic_json<[^>]*>)::(parse|sax_parse|accept|from_[a-z]+)\(' \
  src --include='*.h' --include='*.cc' | grep -v '^src/common/json\.cc:' || true)
if [[ -n "$hits" ]]; then
  echo "JSON read outside parse_json:" >&2
  echo "$hits" >&2
  exit 1
fi
