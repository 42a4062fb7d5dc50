#!/usr/bin/env bash
# Only the GTK backend may include GTK, GLib, WebKit or X11 headers; of the tests, only the
# real-backend suites, and the scenarios that drive the X server as a person's desktop would.
set -euo pipefail
cd "$(dirname "$0")/.."
hits=$(grep -rnE '#include *<(gtk/|gdk/|webkit2/|webkit/|X11/|glib|gio/|libnotify/)' src tests \
  --include='*.h' --include='*.cc' | grep -v '^src/platform/gtk/' | grep -v '^tests/gui/' \
  | grep -v '^tests/scenarios/' | grep -v '^tests/package/' || true)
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

# The UI thread never waits on another process: the desktop's services are called in their
# asynchronous form. A blocking call stays only where it is listed here with its reason.
blocking_exceptions=(
  # The keyring is asked only from the data protection's own worker thread, which may wait on an
  # unlock prompt for as long as the user takes; nothing on the UI thread waits for that worker.
  'src/platform/gtk/gtk_data_protection.cc:secret_[a-z_]+_sync'
)
hits=$(grep -rnE '\b(g_dbus_[a-z_]+_sync|g_bus_get_sync|g_bus_own_name_sync|secret_[a-z_]+_sync|notify_notification_show|notify_notification_close|notify_get_server_caps|notify_get_server_info)\b' \
  src/platform/gtk --include='*.h' --include='*.cc' || true)
for exception in "${blocking_exceptions[@]}"; do
  file=${exception%%:*}
  pattern=${exception#*:}
  hits=$(grep -vE "^${file}:[0-9]+:.*\\b${pattern}\\b" <<<"$hits" || true)
done
if [[ -n "$hits" ]]; then
  echo "blocking desktop-service calls in src/platform/gtk (use the asynchronous form):" >&2
  echo "$hits" >&2
  exit 1
fi

# Every modal dialog counts as a question open while it runs (its nested loop goes on serving
# pages), so the modules open dialogs only through App::dialogs(), which counts them.
hits=$(grep -rnE '\bdialogs->' src --include='*.h' --include='*.cc' \
  | grep -v '^src/core/modal_dialogs\.cc:' | grep -v '^src/platform/' || true)
if [[ -n "$hits" ]]; then
  echo "dialogs opened outside App::dialogs():" >&2
  echo "$hits" >&2
  exit 1
fi
