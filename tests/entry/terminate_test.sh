#!/usr/bin/env bash
# The desktop program ends cleanly on SIGTERM and SIGINT, also while its message box is open:
# the browser failed to start here (no browser at VELLOC_BROWSER), so the box is up.
set -u
exe=$1
for sig in TERM INT; do
  tmp=$(mktemp -d)
  QT_QPA_PLATFORM=offscreen VELLOC_BROWSER="$tmp/no-such-browser" TMPDIR="$tmp" "$exe" >"$tmp/out" 2>&1 &
  pid=$!
  sleep 1.5
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: velloc ended before SIG$sig"; cat "$tmp/out"; exit 1
  fi
  kill -"$sig" "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"; echo "FAIL: velloc did not end on SIG$sig"; exit 1
  fi
  wait "$pid"; rc=$?
  [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc after SIG$sig"; cat "$tmp/out"; exit 1; }
  rm -rf "$tmp"
done
echo "velloc ends with status 0 on SIGTERM and SIGINT"
