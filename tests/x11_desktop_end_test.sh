#!/usr/bin/env bash
# The private X desktop of an X11 test program (Xvfb, openbox, xcompmgr)
# ends with the program, however it ends: a crash in its set-up (the
# program without QV_BIN_DIR) and a kill (a time-out's SIGKILL).
# usage: x11_desktop_end_test.sh <X11 test program>
set -u
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# Waits up to 60 s for each of the given processes to be gone (or a zombie
# nobody has reaped yet, which runs no more).
gone() {
  for _ in $(seq 600); do
    local alive=0
    for pid in "$@"; do
      [ "$pid" -gt 0 ] || continue
      if [ -e "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; then alive=1; fi
    done
    [ $alive -eq 0 ] && return 0
    sleep 0.1
  done
  return 1
}

for how in crash kill; do
  pids="$scratch/$how.pids"
  if [ $how = crash ]; then
    env -u QV_BIN_DIR QV_X11_DESKTOP_PIDS="$pids" "$program" >"$scratch/$how.log" 2>&1 &
  else
    QV_X11_DESKTOP_PIDS="$pids" "$program" >"$scratch/$how.log" 2>&1 &
  fi
  test_pid=$!
  for _ in $(seq 600); do [ -s "$pids" ] && break; sleep 0.1; done
  if [ ! -s "$pids" ]; then
    echo "$how: the desktop did not start"; kill -KILL $test_pid 2>/dev/null; failed=1; continue
  fi
  [ $how = kill ] && kill -KILL $test_pid
  wait $test_pid 2>/dev/null
  read -r xvfb openbox xcompmgr <"$pids"
  if gone $xvfb $openbox $xcompmgr; then
    echo "$how: the desktop ended with the program"
  else
    echo "$how: left running:"; ps -o pid,args -p "$xvfb,$openbox,$xcompmgr"
    kill -TERM $xvfb $openbox $xcompmgr 2>/dev/null
    failed=1
  fi
done
exit $failed
