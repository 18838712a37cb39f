#!/usr/bin/env bash
# When the browser cannot be started, standard error says which programs were tried, why each
# failed and which setting picks another, one line each; the setting's arguments reach the
# browser. The program runs on Qt's offscreen platform and is ended with SIGTERM once it has
# spoken (its message box is open by then).
#
#   browser_diagnostics_test.sh VELLOC
set -u
exe=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velloc diagnostics.XXXXXX")  # a space, to be quoted in the setting
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
hint="velloc: VELLOC_BROWSER chooses the browser: a Chromium-based browser's name on PATH or its path, then any arguments for it (see velloc(1))"

mkdir "$tmp/bin" "$tmp/empty"
printf 'not a program\n' >"$tmp/bin/plain"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/args"\nexit 3\n' "$tmp" >"$tmp/bin/ends"
chmod +x "$tmp/bin/ends"

# run SETTING PATH: the program's diagnostic lines in $tmp/err
run() {
  rm -f "$tmp/err" "$tmp/args"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TMPDIR="$tmp" PATH="$2" \
    VELLOC_BROWSER="$1" "$exe" >/dev/null 2>"$tmp/err" &
  pid=$!
  for _ in $(seq 100); do
    grep -qF "$hint" "$tmp/err" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  pid=""
  grep '^velloc: ' "$tmp/err" >"$tmp/lines"
}

# expect NAME SETTING PATH LINE...: exactly these lines, then the hint
expect() {
  local name=$1 setting=$2 path=$3
  shift 3
  run "$setting" "$path"
  local want
  want=$(printf '%s\n' "$@" "$hint")
  [ "$(cat "$tmp/lines")" = "$want" ] || {
    fail "$name: standard error says"
    sed 's/^/    /' "$tmp/err"
  }
}

expect "missing" "'$tmp/bin/missing'" /usr/bin:/bin \
  "velloc: VELLOC_BROWSER: $tmp/bin/missing does not exist"
expect "not executable" "'$tmp/bin/plain' --incognito" /usr/bin:/bin \
  "velloc: VELLOC_BROWSER: $tmp/bin/plain is not executable"
expect "exits at once, with the setting's arguments" "'$tmp/bin/ends' --incognito \"--user-agent=A B\"" /usr/bin:/bin \
  "velloc: $tmp/bin/ends: exited with status 3 during start-up, before it answered"
grep -qx -- '--incognito' "$tmp/args" && grep -qx -- '--user-agent=A B' "$tmp/args" \
  || fail "the setting's arguments did not reach the browser: $(tr '\n' ' ' <"$tmp/args" 2>/dev/null)"
expect "none on PATH" "" "$tmp/empty" \
  "velloc: chromium: not found on PATH" \
  "velloc: chromium-browser: not found on PATH" \
  "velloc: google-chrome: not found on PATH"
expect "an unclosed quote" "chromium '--incognito" /usr/bin:/bin \
  "velloc: VELLOC_BROWSER cannot be read as a command: a single quote is not closed"

[ "$failures" -eq 0 ] || exit 1
echo "browser diagnostics: missing, not executable, exits at once, none on PATH, unclosed quote"
