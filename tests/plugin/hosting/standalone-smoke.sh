#!/usr/bin/env bash
# Starts the standalone under a virtual display, checks that its window opens and that it stays
# up, then stops it: SIGINT and SIGTERM must both end it cleanly (exit status 0) and promptly.
set -u
xvfb_run=$1
app=$2
here=$(cd "$(dirname "$0")" && pwd)

if [ "${3:-}" != "--inside" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  HOME="$home" "$xvfb_run" -a bash "$here/standalone-smoke.sh" "$xvfb_run" "$app" --inside
  exit $?
fi

# Inside the virtual display from here on.
run_and_stop() {
  local signal=$1
  "$app" &
  local pid=$!
  local waited=0
  until xwininfo -root -tree 2>/dev/null | grep -q '"MARLIN"'; do
    sleep 0.2
    waited=$((waited + 1))
    if ! kill -0 "$pid" 2>/dev/null || [ "$waited" -gt 100 ]; then
      echo "the standalone window did not open"
      kill -9 "$pid" 2>/dev/null
      return 1
    fi
  done
  sleep 2
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the standalone did not stay up"
    return 1
  fi
  kill "-$signal" "$pid"
  waited=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -gt 50 ]; then
      echo "the standalone did not stop within 10 s after SIG$signal"
      kill -9 "$pid"
      return 1
    fi
  done
  wait "$pid"
  local status=$?
  echo "SIG$signal: window opened, exit status $status"
  [ "$status" -eq 0 ]
}

run_and_stop INT && run_and_stop TERM
