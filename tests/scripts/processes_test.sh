#!/usr/bin/env bash
# scripts/lib/processes.sh read while processes come and go as fast as the machine can start
# and end them: every call answers (status 0, under the scripts' own strictness) and finds
# exactly the children that live throughout, whatever else is born and dies beside them.
#
#   processes_test.sh PROCESSES_SH
set -euo pipefail
source "$1"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velloc-processes.XXXXXX")
started=()
finish() {
  # The parent's steady children too: they hold this script's output open.
  [ -e "$tmp/steady" ] && started+=($(cat "$tmp/steady"))
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap finish EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The churn: loops that start and end short-lived processes without a pause, some of them
# children of the parent under test (so its own children come and go too).
for _ in 1 2 3; do
  (while :; do /bin/true; done) &
  started+=($!)
done

# The parent: three children that live throughout, one of them with a command name of spaces
# and parentheses (the form that misleads a reader of /proc/<pid>/stat that splits on blanks),
# and a loop of its own short-lived children.
ln -s "$(command -v sleep)" "$tmp/a) b (c"
cat >"$tmp/parent.sh" <<SH
sleep 300 & echo \$! >>"$tmp/steady"
sleep 300 & echo \$! >>"$tmp/steady"
"$tmp/a) b (c" 300 & echo \$! >>"$tmp/steady"
: >"$tmp/ready"
while :; do /bin/true & wait \$!; done
SH
bash "$tmp/parent.sh" &
parent=$!
started+=("$parent")
for _ in $(seq 100); do [ -e "$tmp/ready" ] && break; sleep 0.05; done
[ -e "$tmp/ready" ] || { echo "FAIL: the parent did not start its children"; exit 1; }
steady=$(sort -n "$tmp/steady" | tr '\n' ' ')

calls=100
for i in $(seq "$calls"); do
  status=0
  found=$(child_pids "$parent") || status=$?
  [ "$status" = 0 ] || { fail "call $i: status $status"; continue; }
  # Beside the steady three, only the parent's short-lived children may appear.
  for p in $steady; do
    grep -qx "$p" <<<"$found" || fail "call $i: child $p missing from: $(echo $found)"
  done
done

# A process without children, and one that has gone: nothing, and status 0.
status=0
found=$(child_pids "${started[0]}") || status=$?
[ "$status" = 0 ] && [ -z "$found" ] || fail "a process without children: status $status, '$found'"
sleep 0 & gone=$!
wait "$gone"
status=0
found=$(child_pids "$gone") || status=$?
[ "$status" = 0 ] && [ -z "$found" ] || fail "a process that has gone: status $status, '$found'"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: $calls calls beside the churn"
