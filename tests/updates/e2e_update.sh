#!/usr/bin/env bash
# The whole update under Xvfb: an installed 26.12.0 finds 26.12.1 on the local
# service, downloads it, verifies its signature, installs it and restarts into
# it, keeping 26.12.0 beside it for rollback. Then the same with a package
# altered after signing: "error", and 26.12.0 stays installed and running.
#
# Usage: e2e_update.sh BUILD_DIR LOCAL_SERVICE [CMAKE_ARGS...]
#   BUILD_DIR      the build tree of the 26.12.0 to install (a Debug build:
#                  release builds ignore the WENDOX_DEV_* variables used here)
#   CMAKE_ARGS     given to the 26.12.1 build, so it matches BUILD_DIR's flags
#
# The 26.12.1 build lives in BUILD_DIR/e2e-update/src/build-package-26.12.1:
# src/ mirrors the source root through links, so the paths ccache sees are the
# ones BUILD_DIR used and only the file that reports the version is compiled.
# The package is signed with a key made here; the installed copy is pointed at
# the service, that key and the service's CA through WENDOX_DEV_UPDATE_*, and
# WENDOX_DEV_ACCEPT_UPDATE=1 makes it check, install and restart by itself.
set -u
build="$(cd "$1" && pwd)" service="$2"
shift 2
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
new=26.12.1

mirror="$build/e2e-update/src"
mkdir -p "$mirror"
for entry in "$source_root"/*; do
  name="$(basename "$entry")"
  case "$name" in build*) continue ;; esac
  ln -sfn "$entry" "$mirror/$name"
done

work="$(mktemp -d)"
prefix="$work/wendox"
service_pid=""
app_pids=()

finish() {
  for pid in "${app_pids[@]}" $service_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
  exit "$1"
}
fail() {
  echo "FAIL: $*"
  echo "--- application log"
  cat "$work/app.log" 2>/dev/null
  finish 1
}
# The version a program reports.
version_of() { QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$1" --version 2>/dev/null | awk '{print $2}'; }
# Processes whose program is the installed one (the restarted application is not our child).
installed_pids() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$prefix/bin/wendox" ] && basename "$(dirname "$exe")"
  done
}
wait_for_log() {
  local pattern="$1"
  for _ in $(seq 1 900); do
    grep -q -- "$pattern" "$work/app.log" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
install_current() {
  rm -rf "$prefix" "$prefix.previous"
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install of $build failed"
  [ "$(version_of "$prefix/bin/wendox")" = 26.12.0 ] || fail "the installed copy does not report 26.12.0"
}
start_installed() {
  : >"$work/app.log"
  WENDOX_DEV_UPDATE_ENDPOINT="$base/api/desktop-updates/latest.json" \
    WENDOX_DEV_UPDATE_PUBLIC_KEY="$(base64 -w0 "$work/update.pub")" \
    WENDOX_DEV_UPDATE_CA_FILE="$work/service/ca.pem" WENDOX_DEV_ACCEPT_UPDATE=1 \
    "$prefix/bin/wendox" >>"$work/app.log" 2>&1 &
  app_pids+=($!)
}

minisign -G -W -p "$work/update.pub" -s "$work/update.key" >/dev/null || fail "minisign could not make a key"
"$service" --data "$work/service" --port 0 >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 1 100); do
  port="$(awk '/^port /{print $2}' "$work/service.out")"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the local service did not start: $(cat "$work/service.log")"
base="https://localhost:$port"

"$mirror/scripts/make-update-package" "$new" "$work/update.key" "$work/update.pub" "$work/service" "$base" "$@" \
  >"$work/package.log" 2>&1 || { tail -40 "$work/package.log"; fail "the $new package could not be made"; }
package="$work/service/updates/packages/wendox-$new.tar.gz"
[ -s "$package" ] || fail "no package was published"

# The application's own folders (after the build, which keeps the usual ccache).
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# 1. The signed package: installed, restarted into, the old version kept.
install_current
start_installed
first=${app_pids[-1]}
wait_for_log "update status up_to_date current $new" ||
  fail "the application did not come back as $new"
grep -q "update status available version $new, current 26.12.0" "$work/app.log" ||
  fail "26.12.0 did not find $new"
[ "$(version_of "$prefix/bin/wendox")" = "$new" ] || fail "the installed program is not $new"
[ "$(version_of "$prefix.previous/bin/wendox")" = 26.12.0 ] || fail "26.12.0 was not kept for rollback"
running="$(installed_pids)"
[ -n "$running" ] && [ "$running" != "$first" ] || fail "no restarted $new process runs"
app_pids+=($running)
kill $running
# Gone before the next start, which would otherwise hand over to it.
for _ in $(seq 1 100); do kill -0 $running 2>/dev/null || break; sleep 0.1; done
echo "PASS: 26.12.0 installed $new and restarted into it; 26.12.0 kept in $prefix.previous"

# 2. The same package altered after signing: refused, nothing replaced.
printf 'x' >>"$package"
install_current
start_installed
wait_for_log "update status error" || fail "the altered package gave no error"
grep -q "update status error .*signature does not match" "$work/app.log" ||
  fail "the error was not the signature's: $(grep 'update status error' "$work/app.log")"
[ "$(version_of "$prefix/bin/wendox")" = 26.12.0 ] || fail "the altered package replaced 26.12.0"
[ ! -e "$prefix.previous" ] || fail "a previous version appeared although nothing was installed"
kill -0 "${app_pids[-1]}" 2>/dev/null || fail "26.12.0 stopped running"
echo "PASS: the altered package was refused; 26.12.0 still installed and running"
finish 0
