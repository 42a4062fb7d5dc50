#!/usr/bin/env bash
# Installs what the build needs, builds the program and starts it. Without a display it runs
# under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build mirval

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" ./build/mirval "$@"
fi
exec ./build/mirval "$@"
