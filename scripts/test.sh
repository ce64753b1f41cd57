#!/usr/bin/env bash
# Set-up, build and every test, twice: a normal build and an ASan+UBSan build;
# then the concurrency tests (CTest label "concurrency") once more under
# ThreadSanitizer. Exits non-zero when anything fails.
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

echo "=== summary"
for line in "${summary[@]}"; do echo "$line"; done
exit $status
