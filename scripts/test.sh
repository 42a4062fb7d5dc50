#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: the normal build, then the
# headless suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check_layers.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
# Every suite of the normal build, the GUI one (label "gui": the real GTK/WebKitGTK backend, its
# windows each on an Xvfb server of their own) included.
ctest --test-dir build --output-on-failure -j "$jobs"

# Scripts that run in pages, on node's own test runner.
node --test tests/scripts/

# The page script and the local pages in Debian's headless Chromium, driven by playwright-core
# (which downloads no browser of its own).
(cd tests/pages && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error && node --test)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIRVAL_SANITIZE=ON -DMIRVAL_GTK=OFF >/dev/null
ninja -C build-asan mirval_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ---- Fuzzing -------------------------------------------------------------------------------
# Each libFuzzer target for a bounded time from its seed corpus (scripts/fuzz.sh builds them
# with clang-16 in build-fuzz); a crash fails the run. `bash scripts/fuzz.sh 3600` hunts longer.
bash scripts/fuzz.sh 20
