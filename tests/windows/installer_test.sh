#!/usr/bin/env bash
# The installer under Wine, silently as an administrator's deployment runs it: it puts
# velloc.exe (the build's own), README and LICENSE in the folder chosen, a Start menu entry and
# an entry in Programs and Features; the uninstaller takes all of it away again.
#   installer_test.sh SETUP.EXE VELLOC.EXE      (WINEPREFIX set, as scripts/with-wine sets it)
set -euo pipefail
setup=$1
exe=$2
: "${WINEPREFIX:?run under scripts/with-wine}"
fail() { echo "installer: $*" >&2; exit 1; }

dir='C:\VellocTest'
host="$WINEPREFIX/drive_c/VellocTest"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velloc'
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velloc.lnk"
rm -rf "$host"

# /D= takes no quotes, so the folder has no space.
wine "$setup" /S "/D=$dir"
wineserver -w
cmp "$host/velloc.exe" "$exe" || fail "velloc.exe is not the build's"
for f in README.md LICENSE.txt uninstall.exe; do [ -s "$host/$f" ] || fail "$f not installed"; done
[ -f "$menu" ] || fail "no Start menu entry"
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
for want in "DisplayName    REG_SZ    Velloc" "DisplayVersion    REG_SZ    " "UninstallString    REG_SZ    \"$dir\\uninstall.exe\""; do
  grep -qF "$want" <<<"$entry" || fail "the Programs and Features entry lacks: $want"$'\n'"$entry"
done

# The uninstaller copies itself away and runs from there: wait for it to finish.
wine "$host/uninstall.exe" /S
for _ in $(seq 100); do
  [ -e "$host" ] || break
  sleep 0.2
done
wineserver -w
[ ! -e "$host" ] || fail "left behind: $(ls -A "$host")"
[ ! -e "$menu" ] || fail "the Start menu entry stays"
if wine reg query "$key" >/dev/null 2>&1; then fail "the Programs and Features entry stays"; fi
if wine reg query 'HKLM\Software\Velloc' >/dev/null 2>&1; then fail "HKLM\\Software\\Velloc stays"; fi
echo "installed and uninstalled cleanly"
