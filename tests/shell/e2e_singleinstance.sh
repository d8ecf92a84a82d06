#!/usr/bin/env bash
# The real application under Xvfb, on a session bus where TRAYHOST stands in
# for the desktop's status bar: the icon's menu hides and shows the window and
# a left click on the icon brings it back; a second launch with a link brings
# the hidden first window forward, which navigates to the link's address, and
# exits 0, leaving one process; "Quit" with the window hidden ends the
# application with exit code 0.
# Usage: dbus-run-session -- e2e_singleinstance.sh WENDOX TRAYHOST
set -u
app="$1"
tray="$2"
for tool in xwininfo xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (Debian packages x11-utils, xdotool)"; exit 1; }
done
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: no session bus (run under dbus-run-session)"; exit 1; }

work="$(mktemp -d)"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
# No desktop session here: Qt's own platform theme, which puts the icon on the D-Bus status bar.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID QT_QPA_PLATFORMTHEME
export QT_LOGGING_RULES="wendox.shell.window.info=true"
# The test quits the application and checks its exit code under LeakSanitizer.
# Mesa's software GL driver is unloaded at exit and leaves allocations behind
# that cannot be attributed (an "unknown module"), so Qt Quick draws without GL.
export QT_QUICK_BACKEND=software
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A kept window state, in the configuration folder named by the application
# identifier: the window first appears with it (and stays frameless).
identifier="${WENDOX_APP_IDENTIFIER:-com.wendox.desktop}"
mkdir -p "$XDG_CONFIG_HOME/$identifier"
printf '{"main":{"x":30,"y":20,"width":1000,"height":700,"maximized":false,"visible":true,"decorations":true,"fullscreen":false}}' \
  >"$XDG_CONFIG_HOME/$identifier/.window-state.json"
first=""
host=""
finish() {
  [ -n "$first" ] && kill "$first" 2>/dev/null
  [ -n "$host" ] && kill "$host" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
  exit "$1"
}
fail() {
  echo "FAIL: $*"
  for log in tray first second; do
    [ -s "$work/$log.log" ] && { echo "--- $log.log"; cat "$work/$log.log"; }
  done
  finish 1
}
# Waits up to 30 s for a command to succeed while the first instance runs.
await() {
  local what="$1"
  shift
  for _ in $(seq 1 300); do
    "$@" && return 0
    [ -z "$first" ] || kill -0 "$first" 2>/dev/null || fail "the first instance ended while waiting: $what"
    sleep 0.1
  done
  fail "timed out: $what"
}
map_state() { xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *Map State: //p'; }
is_mapped() { [ "$(map_state)" = IsViewable ]; }
is_unmapped() { [ "$(map_state)" = IsUnMapped ]; }
# The X input focus is on the main window (what the keyboard types into).
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$((window))" ]; }
# Running copies of the application in this test's session (other tests may run the same program at the same time).
instances() {
  local pid count=0
  for pid in $(pgrep -x -f "$app.*" -U "$(id -u)" 2>/dev/null); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" && count=$((count + 1))
  done
  echo "$count"
}
# The first instance's log from line $mark on.
log_since() { tail -n "+$mark" "$work/first.log"; }
logged_since() { log_since | grep -qF -- "$1"; }
logged_since_matching() { log_since | grep -qE -- "$1"; }

"$tray" watch >"$work/tray.log" 2>&1 &
host=$!
await "the status bar is up" grep -qx ready "$work/tray.log"

"$app" --screenshot "$work/first.png" >"$work/first.log" 2>&1 &
first=$!
await "the first window is drawn" test -s "$work/first.png"
first_shown="$(grep -m1 'main window shown' "$work/first.log")"
[ "${first_shown##*main window shown }" = "1000x700" ] || fail "the window first appeared as \"$first_shown\", not at its kept 1000x700"
await "the icon is on the status bar" grep -q '^registered ' "$work/tray.log"
await "the icon's menu can be read" "$tray" menu
menu="$("$tray" menu)" || fail "the icon's menu cannot be read"
[ "$menu" = "Show Wendox|Hide|-|Quit" ] || fail "the icon's menu is \"$menu\""

# The first instance's main window: its top-level window that is on screen.
window=""
for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
  xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $first\$" || continue
  xwininfo -id "$id" | grep -q 'Map State: IsViewable' && { window="$id"; break; }
done
[ -n "$window" ] || fail "the first instance has no window on screen"

"$tray" click Hide || fail "\"Hide\" could not be clicked"
await "\"Hide\" hides the window" is_unmapped
kill -0 "$first" 2>/dev/null || fail "\"Hide\" ended the application"
"$tray" click "Show Wendox" || fail "\"Show Wendox\" could not be clicked"
await "\"Show Wendox\" shows the window" is_mapped
await "\"Show Wendox\" gives the window the focus" has_focus
"$tray" click Hide || fail "\"Hide\" could not be clicked"
await "\"Hide\" hides the window" is_unmapped
mark=$(($(wc -l <"$work/first.log") + 1))
"$tray" activate || fail "the icon could not be clicked"
await "a left click on the icon shows the window" is_mapped
await "a left click on the icon gives the window the focus" has_focus
"$tray" click Hide || fail "\"Hide\" could not be clicked"
await "\"Hide\" hides the window" is_unmapped

mark=$(($(wc -l <"$work/first.log") + 1))
timeout 30 "$app" "wendox:///projects?tab=1" >"$work/second.log" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "the second launch ended with $code, not 0"
await "the second launch brings the window back" is_mapped
await "the window gets the focus" has_focus
# The link arrives whole, and the window's address follows it (query values
# are kept out of the log); the router's own rules still apply on the way in
# (a lone first segment opens that organisation's dashboard). Signed out, the
# sign-in screen shows at that address.
await "the link reaches the window" logged_since 'Navigating to deep link path: "/projects?tab=<redacted>"'
await "the window navigates to the link" logged_since_matching '^wendox\.shell\.window: main window address /projects(/dashboard)?\?tab=<redacted>$'
[ "$(instances)" -eq 1 ] || fail "not exactly one instance runs ($(instances))"

timeout 30 "$app" >/dev/null 2>&1 || fail "a launch without arguments did not hand over"
kill -0 "$first" 2>/dev/null || fail "the first instance is gone"

"$tray" click Hide || fail "\"Hide\" could not be clicked"
await "\"Hide\" hides the window again" is_unmapped
"$tray" click Quit || fail "\"Quit\" could not be clicked"
for _ in $(seq 1 300); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$first" 2>/dev/null && fail "\"Quit\" left the application running"
wait "$first"
code=$?
first=""
[ "$code" -eq 0 ] || fail "\"Quit\" ended the application with $code, not 0"
await "the icon leaves the status bar" grep -q '^unregistered ' "$work/tray.log"
echo "PASS: one instance; the link brought the hidden window forward at /projects?tab=1; Quit exited 0"
finish 0
