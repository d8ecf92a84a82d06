#!/usr/bin/env bash
# The real application under Xvfb: a second launch hands its link to the
# first and exits 0, leaving one process. Usage: e2e_singleinstance.sh WENDOX
set -u
app="$1"
work="$(mktemp -d)"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
first=""
finish() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
  exit "$1"
}
fail() { echo "FAIL: $*"; cat "$work/first.log" 2>/dev/null; finish 1; }

"$app" --screenshot "$work/first.png" >"$work/first.log" 2>&1 &
first=$!
for _ in $(seq 1 300); do
  [ -s "$work/first.png" ] && break
  kill -0 "$first" 2>/dev/null || fail "the first instance did not start"
  sleep 0.1
done
[ -s "$work/first.png" ] || fail "the first instance showed no window"

timeout 30 "$app" "wendox:///projects?tab=1" >"$work/second.log" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "the second launch ended with $code, not 0"
kill -0 "$first" 2>/dev/null || fail "the first instance is gone"
[ "$(pgrep -c -x -f "$app.*" -U "$(id -u)" 2>/dev/null || echo 0)" -le 1 ] || fail "more than one instance runs"
timeout 30 "$app" >/dev/null 2>&1 || fail "a launch without arguments did not hand over"
echo "PASS: one instance; second launches handed over and exited 0"
finish 0
