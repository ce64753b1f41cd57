#!/usr/bin/env bash
# Set-up, build and every test, twice: a normal build and an ASan+UBSan build;
# then the concurrency tests (CTest label "concurrency") once more under
# ThreadSanitizer; then the fuzz targets built with clang and libFuzzer, as the
# README's fuzzing session builds them, each run for a few seconds from its
# corpus. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

bash scripts/setup.sh || exit 1

status=0
summary=()
run_build() {
  local name=$1; shift
  local ctest_args=()
  if [ "${1:-}" = "--ctest" ]; then ctest_args=($2); shift 2; fi
  local dir="$ROOT/build/$name"
  echo "=== $name: configure and build"
  if ! cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >"$ROOT/build/$name.configure.log" 2>&1; then
    cat "$ROOT/build/$name.configure.log"; status=1; summary+=("$name: configure FAILED"); return
  fi
  if ! cmake --build "$dir" -j "$JOBS"; then
    status=1; summary+=("$name: build FAILED"); return
  fi
  echo "=== $name: tests"
  local log="$ROOT/build/$name.ctest.log"
  ( cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 900 "${ctest_args[@]}" ) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  summary+=("$name: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
}

mkdir -p build
run_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_build asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BENCH=OFF
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
run_build tsan --ctest "-L concurrency" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_BENCH=OFF

# The fuzzing session of the README, briefly: the whole tree with clang, then
# every fuzzer from its stored corpus. What a fuzzer finds goes to a scratch
# folder, not into the corpus.
FUZZ_SECONDS=${FUZZ_SECONDS:-5}
fuzz_session() {
  local dir="$ROOT/build/fuzz"
  echo "=== fuzz: configure and build with clang"
  if ! CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -G Ninja -DQV_FUZZ=ON -DQV_SANITIZE=ON \
      -DQV_BENCH=OFF >"$ROOT/build/fuzz.configure.log" 2>&1; then
    cat "$ROOT/build/fuzz.configure.log"; status=1; summary+=("fuzz: configure FAILED"); return
  fi
  if ! cmake --build "$dir" -j "$JOBS"; then
    status=1; summary+=("fuzz: build FAILED"); return
  fi
  local scratch failed=0 count=0
  scratch=$(mktemp -d)
  for fuzzer in "$dir"/fuzz/*_fuzzer; do
    local name
    name=$(basename "$fuzzer" _fuzzer)
    mkdir -p "$scratch/$name"
    count=$((count + 1))
    echo "=== fuzz: $name for ${FUZZ_SECONDS}s"
    if ! "$fuzzer" -max_total_time="$FUZZ_SECONDS" -artifact_prefix="$ROOT/build/fuzz-$name-" \
        "$scratch/$name" "$ROOT/fuzz/corpus/$name" >"$ROOT/build/fuzz-$name.log" 2>&1; then
      tail -n 40 "$ROOT/build/fuzz-$name.log"; failed=$((failed + 1))
    fi
  done
  rm -rf "$scratch"
  [ "$failed" -eq 0 ] || status=1
  summary+=("fuzz: $((count - failed)) of $count fuzzers ran ${FUZZ_SECONDS}s clean")
}
fuzz_session

echo "=== summary"
for line in "${summary[@]}"; do echo "$line"; done
exit $status
