#!/usr/bin/env bash
# Starts the standalone window under a virtual display, keeps it up a few seconds and stops it:
# SIGINT must end it with exit status 0, SIGTERM must end it promptly without a crash.
set -u
xvfb_run=$1
app=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

run_and_stop() {
  local signal=$1
  HOME="$home" "$xvfb_run" -a "$app" &
  local runner=$!
  sleep 4
  local pid
  pid=$(pgrep -n -f "^$app" || true)
  if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "the standalone did not stay up"
    return 1
  fi
  kill "-$signal" "$pid"
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -gt 50 ]; then
      echo "the standalone did not stop within 10 s after SIG$signal"
      kill -9 "$pid"
      return 1
    fi
  done
  wait "$runner"
  local status=$?
  echo "SIG$signal: exit status $status"
  case "$signal:$status" in
    INT:0) return 0 ;;
    TERM:0 | TERM:143) return 0 ;;
    *) return 1 ;;
  esac
}

run_and_stop INT && run_and_stop TERM
