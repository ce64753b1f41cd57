#!/usr/bin/env bash
# Runs the reader against the local sites: installs the reader's packages
# (setup.sh reader), builds only the program and its three plug-ins in
# build/demo (no tests, fuzzers or benchmarks, so the first window comes up
# quickly), starts the local site server in the background and runs
# build/demo/bin/Quirevale with the proxy and CA variables pointing at it.
# The server stops when the program exits (close the main window, or Ctrl+C
# here). Arguments are passed on to the program. JOBS sets the build's
# parallelism; QV_SKIP_BUILD=1 skips the set-up and build steps.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
if [ "${QV_SKIP_BUILD:-0}" != 1 ]; then
  bash "$ROOT/scripts/setup.sh" reader
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display; on a machine without one use: xvfb-run -a bash scripts/run-demo.sh" >&2
fi
BUILD="$ROOT/build/demo"
BIN="$BUILD/bin/Quirevale"

if [ "${QV_SKIP_BUILD:-0}" != 1 ]; then
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=OFF
  fi
  cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target Quirevale Tanglebrook Fernquill Ashgrove
fi
if [ ! -x "$BIN" ]; then
  echo "run-demo: $BIN has not been built" >&2
  exit 1
fi

STATE="$ROOT/build/demo-sites"
mkdir -p "$STATE"
rm -f "$STATE/port"
python3 "$ROOT/tests/sites/site_server.py" --port-file "$STATE/port" --ca-out "$STATE/ca.pem" \
  --log "$STATE/requests.log" &
SERVER=$!
cleanup() {
  kill "$SERVER" 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

for _ in $(seq 1 200); do
  [ -s "$STATE/port" ] && break
  if ! kill -0 "$SERVER" 2>/dev/null; then
    echo "run-demo: the local site server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$STATE/port" ]; then
  echo "run-demo: the local site server did not report its port" >&2
  exit 1
fi
PROXY="http://127.0.0.1:$(cat "$STATE/port")"
echo "run-demo: local sites at $PROXY, request log $STATE/requests.log"

status=0
env -u no_proxy -u NO_PROXY -u all_proxy -u ALL_PROXY \
  http_proxy="$PROXY" https_proxy="$PROXY" HTTPS_PROXY="$PROXY" \
  SSL_CERT_FILE="$STATE/ca.pem" "$BIN" "$@" || status=$?
exit $status
