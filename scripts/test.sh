#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: the program and its real-window
# suites in the normal build, the page tests in headless Chromium, then the headless suite and the
# fuzz targets in one clang build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check_sources.sh

jobs=$(nproc)
phase() { echo "test.sh: $1 ($(date -u +%H:%M:%S), ${SECONDS}s in)"; }

# The normal build: the program, the demo service, and the suites that need the real backend:
# label "gui" (the real GTK/WebKitGTK backend, its windows each on an Xvfb server of their own,
# or in a weston session of their own for the Wayland suite)
# and label "scenario" (the real binary against the demo service). The headless suite runs in the
# sanitizer build below, where it catches more.
phase "normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build mirval mirval_demo_service mirval_gui_tests mirval_gtk_tests mirval_wayland_tests \
  mirval_scenarios
phase "real-window suites"
ctest --test-dir build --output-on-failure -j "$jobs" -L 'gui|scenario'

# Scripts that run in pages, on node's own test runner. Node sets no time limit of its own, so a
# test that hangs would hold the whole run: each test, and each file as a whole, gets ten minutes.
phase "script tests"
node --test --test-timeout=600000 tests/scripts/

# The page script and the local pages in Debian's headless Chromium, driven by playwright-core
# (which downloads no browser of its own). One file at a time: browsers side by side finish no
# sooner, and each file then takes under a minute, far inside the limit.
phase "page tests"
(cd tests/pages && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error \
  && node --test --test-timeout=600000 --test-concurrency=1)

# The sanitizer build, with clang-16: the program's code carries AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzer's coverage hooks, so one build serves the headless
# suite and the libFuzzer targets. Line tables are enough for the sanitizers' stack traces. A
# sanitized process takes most of a second to start, so the suite runs as eight processes, each
# with its share of the cases.
phase "sanitizer build"
CC=clang-16 CXX=clang++-16 cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DMIRVAL_FUZZ=ON -DMIRVAL_GTK=OFF -DMIRVAL_TEST_SHARDS=8 >/dev/null
ninja -C build-check mirval_tests mirval_fuzz
phase "headless suite under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-check --output-on-failure -j "$jobs"

# Each libFuzzer target for a bounded time from its seed corpus; a crash fails the run.
# `bash scripts/fuzz.sh 3600` hunts longer, in an optimized build of its own (build-fuzz).
phase "fuzzing"
MIRVAL_FUZZ_BUILD=build-check bash scripts/fuzz.sh 20
phase "done"
