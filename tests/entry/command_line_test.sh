#!/usr/bin/env bash
# What the command answers before the program runs: --help and --version on standard output
# with status 0, a usage error in one line with status 2, no display in one line with status
# 1; none of them opens a window or starts a browser (the browser setting names a script that
# would leave a mark).
#
#   command_line_test.sh VELLOC FILE_VERSION MANPAGE
set -u
exe=$1 version=$2 manpage=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velloc-cli.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
printf '#!/bin/sh\ntouch "%s/browser-ran"\n' "$tmp" >"$tmp/browser"
chmod +x "$tmp/browser"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A display number nobody serves: no socket for it.
unreachable=:$(for n in $(seq 4000 4100); do [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; break; }; done)

help_head='Usage: velloc [--help | --version]'
version_text="velloc $version
Copyright (C) 2026 The Velloc developers
This is free software under the MIT License: there is NO WARRANTY."
no_display="velloc: no display to show its windows on (DISPLAY and WAYLAND_DISPLAY are unset): run it in a desktop session, under 'xvfb-run -a velloc', or take the tour on a virtual display with scripts/run from Velloc's source tree"

count=0
# check NAME DISPLAY(none|unreachable) ARGUMENTS STATUS STDOUT(exact, or "head:" its first line) STDERR(exact)
check() {
  local name=$1 display=$2 args=$3 want_status=$4 want_out=$5 want_err=$6 status
  local env_args=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  [ "$display" = unreachable ] && env_args+=(DISPLAY="$unreachable")
  count=$((count + 1))
  rm -f "$tmp/browser-ran"
  # shellcheck disable=SC2086 # the arguments are words
  env "${env_args[@]}" VELLOC_BROWSER="$tmp/browser" TMPDIR="$tmp" timeout 20 "$exe" $args \
    >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, expected $want_status"
  if [[ "$want_out" == head:* ]]; then
    [ "$(head -n1 "$tmp/out")" = "${want_out#head:}" ] || fail "$name: stdout begins '$(head -n1 "$tmp/out")'"
    [ "$(tail -c1 "$tmp/out" | od -An -c | tr -d ' ')" = '\n' ] || fail "$name: stdout does not end a line"
  else
    [ "$(cat "$tmp/out")" = "$want_out" ] || fail "$name: stdout is '$(cat "$tmp/out")'"
  fi
  [ "$(cat "$tmp/err")" = "$want_err" ] || fail "$name: stderr is '$(cat "$tmp/err")'"
  [ -z "$want_err" ] || [ "$(wc -l <"$tmp/err")" = 1 ] || fail "$name: stderr is not one line"
  [ ! -e "$tmp/browser-ran" ] || fail "$name: a browser was started"
}

check "help" none --help 0 "head:$help_head" ""
check "short help" none -h 0 "head:$help_head" ""
check "help with a display it never opens" unreachable --help 0 "head:$help_head" ""
check "version" none --version 0 "$version_text" ""
check "version with a display it never opens" unreachable --version 0 "$version_text" ""
check "unknown option" none --bogus 2 "" "velloc: unknown option '--bogus' (see 'velloc --help')"
check "unknown option before the display is looked at" unreachable "-platform offscreen" 2 "" \
  "velloc: unknown option '-platform' (see 'velloc --help')"
check "an argument" none http://example.com/ 2 "" \
  "velloc: takes no arguments, but was given 'http://example.com/' (see 'velloc --help')"
check "an argument after --version" none "--version x" 2 "" \
  "velloc: takes no arguments, but was given 'x' (see 'velloc --help')"
check "both options" none "--help --version" 2 "" "velloc: --help and --version go alone (see 'velloc --help')"
check "no display" none "" 1 "" "$no_display"
check "a display that cannot be reached" unreachable "" 1 "" \
  "velloc: cannot open its windows: could not connect to display $unreachable"

# A local display whose socket takes the connection and hangs up, as no X server would: the
# browser may have been started ahead (the socket answered), and is ended before Velloc says so.
# Whether the hang-up comes before or after the X library writes its greeting is a race, so
# the start is tried many times: a write into the closed socket must not end Velloc by SIGPIPE.
answering=$(for n in $(seq 4101 4200); do [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; break; }; done)
printf '#!/bin/sh\necho $$ >"%s/browser-pid"\nexec sleep 60\n' "$tmp" >"$tmp/lingering"
chmod +x "$tmp/lingering"
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0/tmp/.X11-unix/X" + sys.argv[1])
s.listen(8)
print(flush=True)
while True:
    s.accept()[0].close()
' "$answering" >"$tmp/listening" &
listener=$!
for _ in $(seq 50); do [ -s "$tmp/listening" ] && break; sleep 0.1; done
before=$failures
for attempt in $(seq 40); do
  rm -f "$tmp/browser-pid"
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$answering" VELLOC_BROWSER="$tmp/lingering" TMPDIR="$tmp" \
    timeout 20 "$exe" >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" = 1 ] || fail "a display that hangs up (start $attempt): exit status $status"
  [ "$(cat "$tmp/err")" = "velloc: cannot open its windows: could not connect to display :$answering" ] \
    || fail "a display that hangs up (start $attempt): stderr is '$(cat "$tmp/err")'"
  if [ -s "$tmp/browser-pid" ] && kill -0 "$(cat "$tmp/browser-pid")" 2>/dev/null; then
    kill "$(cat "$tmp/browser-pid")"
    fail "a display that hangs up (start $attempt): the browser started ahead is still running"
  fi
  [ "$failures" = "$before" ] || break
done
kill "$listener" 2>/dev/null
wait "$listener" 2>/dev/null
count=$((count + 1))

# The help gives one line to each setting the man page's ENVIRONMENT lists, and to no other,
# each line within a terminal's 80 columns.
env -u DISPLAY "$exe" --help >"$tmp/out"
documented=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /{/^\.TP/{n;p}}' "$manpage" |
  sed -E 's/^\.B[IR]* //; s/"//g; s/, */ /g' | tr ' ' '\n' | grep -E '^[A-Za-z_]+$' | sort)
listed=$(sed -n '/^Environment/,/^$/p' "$tmp/out" | grep -E '^  [A-Za-z_]+ ' | awk '{print $1}' | sort)
[ -n "$documented" ] || fail "no settings found in the man page's ENVIRONMENT"
[ "$listed" = "$documented" ] || fail "--help lists '$(echo $listed)', the man page '$(echo $documented)'"
for name in $documented; do
  [ "$(grep -cE "^  $name " "$tmp/out")" = 1 ] || fail "--help has not one line for $name"
done
awk 'length($0) > 79 { print "FAIL: --help line " NR " is " length($0) " columns: " $0; bad = 1 } END { exit bad }' \
  "$tmp/out" || failures=$((failures + 1))
grep -qF 'velloc(1)' "$tmp/out" || fail "--help does not point to velloc(1)"

[ "$failures" -eq 0 ] || exit 1
echo "command line: $count cases (help, version, usage errors, no display) answer as expected"
