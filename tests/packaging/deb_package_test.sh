#!/usr/bin/env bash
# The Debian package end to end: CPack builds it from the build tree, lintian finds no error or
# warning in it, its control fields and contents are read back, it is unpacked into a scratch
# root where its desktop entry and AppStream metadata validate and every icon is there, the
# installed program answers --version, and it is started on a private X server with a browser
# setting that names no file, so that it shows its failure message box instead of launching a
# browser.
#
#   deb_package_test.sh CPACK BUILD_DIR VERSION_CHECK PACKAGE_VERSION FILE_VERSION
set -euo pipefail

cpack=$1 build=$2 version_check=$3 package_version=$4 file_version=$5
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velloc-deb.XXXXXX")
xvfb_pid="" velloc_pid=""
cleanup() {
  local pid
  for pid in $velloc_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- Build the package -----------------------------------------------------------------------
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/velloc_${package_version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$scratch/out")"

# --- lintian: no error, no warning (what it says at lower levels is shown) -------------------
lintian --pedantic --info --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$scratch/lintian.log" >&2 || true
if grep -Eq '^[EW]: ' "$scratch/lintian.log"; then
  fail "lintian reports errors or warnings"
fi

# --- Control fields --------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local got
  got=$(field "$1")
  [ "$got" = "$2" ] || fail "$1 is '$got', expected '$2'"
}
expect_field Package velloc
expect_field Version "$package_version"
expect_field Architecture "$arch"
expect_field Section web
for f in Maintainer Description Installed-Size; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
[ "$(field Description | wc -l)" -gt 1 ] || fail "Description has no long description"

# Depends is a list of clauses; a clause is one package or alternatives joined by " | ".
depends=$(field Depends)
mapfile -t clauses < <(printf '%s\n' "$depends" | sed 's/, */\n/g')
has_clause() {
  local c
  for c in "${clauses[@]}"; do
    [[ "$c" =~ $1 ]] && return 0
  done
  return 1
}
has_clause '^chromium \| chromium-browser \| google-chrome-stable$' \
  || fail "Depends names no browser: $depends"
# The libraries as dpkg-shlibdeps finds them (Qt Widgets brings Qt GUI), each versioned.
for lib in libqt6core6 libqt6widgets6 libc6 libstdc\\+\\+6; do
  has_clause "^${lib} \(>= [^)]+\)$" || fail "Depends lacks a versioned $lib: $depends"
done
expect_field Recommends fonts-nanum
expect_field Suggests xvfb

# --- Contents: exactly the program's files, owned by root, with the usual modes ---------------
dpkg-deb -c "$deb" >"$scratch/contents"
# mode owner path, for regular files only
actual=$(awk '$1 ~ /^-/ { print $1, $2, $6 }' "$scratch/contents" | sort)
icons=""
for size in 16 22 24 32 48 64 128 256; do
  icons+="-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/velloc.png"$'\n'
done
expected=$(sort <<EOF
-rwxr-xr-x root/root ./usr/bin/velloc
-rw-r--r-- root/root ./usr/share/applications/velloc.desktop
-rw-r--r-- root/root ./usr/share/doc/velloc/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/velloc/copyright
${icons}-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/velloc.svg
-rw-r--r-- root/root ./usr/share/man/man1/velloc.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/invalid.velloc.Velloc.metainfo.xml
EOF
)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "package contents differ from the expected files (- expected, + packaged)"
fi

# --- Unpack into a scratch root ----------------------------------------------------------------
root=$scratch/root
dpkg -x "$deb" "$root"
exe=$root/usr/bin/velloc

desktop=$root/usr/share/applications/velloc.desktop
if ! desktop-file-validate "$desktop" >"$scratch/validate.log" 2>&1 \
    || grep -Eq '(error|warning):' "$scratch/validate.log"; then
  cat "$scratch/validate.log" >&2
  fail "velloc.desktop does not validate"
fi
grep -qx 'Exec=velloc' "$desktop" || fail "desktop entry does not run velloc"
grep -qx 'Icon=velloc' "$desktop" || fail "desktop entry does not name the velloc icon"

for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/velloc.png
  got=$(identify -format '%m %w %h %[channels]' "$icon" 2>&1) || fail "unreadable icon: $got"
  [ "$got" = "PNG $size $size srgba" ] || fail "${size}x${size} icon is '$got'"
done
svg=$root/usr/share/icons/hicolor/scalable/apps/velloc.svg
rsvg-convert -w 512 -h 512 "$svg" -o "$scratch/svg.png" || fail "the scalable icon does not render"
[ "$(identify -format '%w %h' "$scratch/svg.png")" = "512 512" ] || fail "the scalable icon renders wrongly"

# AppStream: the metadata, and the tree it describes (desktop entry, icons). The screenshot's
# address cannot be fetched here (no network): --no-net leaves it unchecked.
metainfo=$root/usr/share/metainfo/invalid.velloc.Velloc.metainfo.xml
for what in "validate --no-net $metainfo" "validate-tree --no-net $root"; do
  # shellcheck disable=SC2086 # the words of the command
  if ! appstreamcli $what >"$scratch/appstream.log" 2>&1 || grep -Eq '^ *[EW]: ' "$scratch/appstream.log"; then
    cat "$scratch/appstream.log" >&2
    fail "appstreamcli ${what%% *} finds errors or warnings"
  fi
done
grep -q "<release version=\"$package_version\"" "$metainfo" \
  || fail "the AppStream metadata has no release $package_version"

# The copyright, in Debian's machine-readable form, names the licence of everything packaged.
copyright=$root/usr/share/doc/velloc/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" && grep -qx 'License: Expat' "$copyright" \
  || fail "copyright does not give every file its licence"
! grep -q '@[A-Z_]*@' "$copyright" || fail "copyright keeps a template's placeholder"

manpage=$root/usr/share/man/man1/velloc.1.gz
gzip -t "$manpage" || fail "man page is not valid gzip"
man_warnings=$(zcat "$manpage" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$man_warnings" ] || fail "man page: $man_warnings"
zcat "$manpage" | grep -q "^\.TH VELLOC 1 .*Velloc ${package_version}" \
  || fail "man page does not carry version $package_version"

zcat "$root/usr/share/doc/velloc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1) \
  || fail "changelog does not parse: $changelog_version"
[ "$changelog_version" = "$package_version" ] \
  || fail "changelog's version is $changelog_version, the package's $package_version"

# The stripped binary still carries its resources: its own version block reads the version.
version_out=$("$version_check" "$exe") || fail "version check of the installed program failed"
[ "$version_out" = "$(printf 'file %s\nproduct %s' "$file_version" "$file_version")" ] \
  || fail "installed program's version resource reads: $version_out"

# The installed command answers --version from that resource, with no display.
version_text=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --version) \
  || fail "the installed program's --version failed"
[ "$(head -n1 <<<"$version_text")" = "velloc $file_version" ] \
  || fail "the installed program's --version says: $version_text"

# --- Run the installed program -----------------------------------------------------------------
mkdir -p "$scratch/home" "$scratch/tmp" "$scratch/run"
chmod 700 "$scratch/run"
# -noreset: a reset when the last client leaves drops the clients still connecting then (the
# program, as an xdotool search ends).
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -s "$scratch/display" ] || fail "Xvfb gave no display"
display=:$(head -n1 "$scratch/display")

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME \
  DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/run" \
  VELLOC_BROWSER="$scratch/no-such-browser" \
  LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
  "$exe" >"$scratch/velloc.log" 2>&1 &
velloc_pid=$!

x() { DISPLAY=$display xdotool "$@" 2>/dev/null; }
program_log() { cat "$scratch/velloc.log" >&2; }
# Waits for a visible window of the program with exactly this name; sets $window.
wait_window() {
  local w
  window=""
  for _ in $(seq 150); do
    if ! kill -0 "$velloc_pid" 2>/dev/null; then
      program_log
      wait "$velloc_pid" && status=0 || status=$?
      velloc_pid=""
      fail "the installed program ended (status $status) while waiting for window '$1'"
    fi
    for w in $(x search --all --onlyvisible --pid "$velloc_pid" --name "^$1\$"); do
      if [ "$(x getwindowname "$w")" = "$1" ]; then
        window=$w
        return 0
      fi
    done
    sleep 0.1
  done
  program_log
  fail "no visible window '$1'"
}

# The failure message box carries the application's name, which is the executable's.
wait_window velloc
box=$window
sleep 1
kill -0 "$velloc_pid" 2>/dev/null || { program_log; fail "the program did not stay up"; }
# No browser was started in place of the missing one.
children=$(grep -lx "PPid:[[:space:]]*$velloc_pid" /proc/[0-9]*/status 2>/dev/null || true)
[ -z "$children" ] || fail "the program started a child process: $children"

# Enter closes the message box; the tracker dialog, built from the installed binary's own
# dialog template, comes up; Esc ends the program.
x windowfocus --sync "$box" key Return || fail "could not type into the message box"
wait_window "Velloc - BeforeNavigate"
dialog=$window
x windowfocus --sync "$dialog" key Escape || fail "could not type into the tracker dialog"
for _ in $(seq 100); do
  kill -0 "$velloc_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$velloc_pid" 2>/dev/null && fail "Esc did not end the program"
wait "$velloc_pid" && status=0 || status=$?
velloc_pid=""
[ "$status" -eq 0 ] || { program_log; fail "the program ended with status $status"; }
echo "velloc_${package_version}_${arch}.deb: lintian, control fields, contents, desktop entry, AppStream, icons, copyright, man page, changelog, version $file_version (resource and --version), and a run of the unpacked program all check out"
