#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-16, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each one for a bounded time from the seed corpus in fuzz/corpus.
#
#   bash scripts/fuzz.sh [seconds per target] [target...]
#
# The default is 20 s per target, as the test command runs it; give more for a longer hunt, for
# example `bash scripts/fuzz.sh 3600 fuzz_url`. New inputs that reach new code go to
# build-fuzz/corpus/<target> (the seed corpus in the repository is only read); a crash leaves
# its input in build-fuzz/crashes/ and fails the run. Reproduce one with
# `build-fuzz/fuzz/<target> build-fuzz/crashes/<file>`. MIRVAL_FUZZ_BUILD names another build
# folder; one that is already configured (the test command's, say) is used as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  # Every target the build defines, read from its list so that a new one is run too.
  mapfile -t targets < <(sed -n '/^set(MIRVAL_FUZZ_TARGETS/,/)/{s/^set(MIRVAL_FUZZ_TARGETS//; s/)//; s/^ *//; /^$/d; p}' fuzz/CMakeLists.txt)
fi

build=${MIRVAL_FUZZ_BUILD:-build-fuzz}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRVAL_FUZZ=ON -DMIRVAL_GTK=OFF -DMIRVAL_TESTS=OFF >/dev/null
fi
ninja -C "$build" "${targets[@]}"

mkdir -p "$build/crashes"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target per core at a time: each fuzzer runs on one thread, so the 20 s each gets are
# the same as when they run one after another.
parallel=${MIRVAL_FUZZ_JOBS:-$(nproc)}
fuzz_one() {
  local target=$1
  # Absolute paths: the dispatch target works from a folder of its own.
  local work="$PWD/$build/corpus/$target"
  mkdir -p "$work"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$PWD/$build/crashes/$target-" \
    "$work" "$PWD/fuzz/corpus/$target" >"$build/$target.log" 2>&1
  echo $? >"$build/$target.status"
}
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  echo "fuzz: $target for ${seconds}s"
  rm -f "$build/$target.status"
  fuzz_one "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  log="$build/$target.log"
  if [[ "$(cat "$build/$target.status" 2>/dev/null)" == 0 ]]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs, no crash"
  else
    echo "fuzz: $target FAILED; the end of its log ($log):"
    tail -n 40 "$log"
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: crashes in ${failed[*]}; inputs in $build/crashes/"
  exit 1
fi
