#!/usr/bin/env bash
# Reads the picture of the Korean message box's text with OCR. With a Korean font mapped in the
# prefix the text is drawn as Hangul; without one as empty boxes, in which OCR finds no Hangul.
# The dialog font is small, so the reading is noisy: it must find at least three Hangul
# syllables, one of them of "추적 IE 종료".
set -euo pipefail
shot=$1
[ -s "$shot" ] || { echo "no picture of the message at $shot" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert "$shot" -filter Lanczos -resize 300% -colorspace Gray -threshold 50% "$work/text.png"
text=$(tesseract "$work/text.png" - -l kor --psm 7 2>/dev/null)
echo "OCR: $text"
hangul=$(printf '%s' "$text" | python3 -c 'import sys; t = sys.stdin.read(); print(sum(0xAC00 <= ord(c) <= 0xD7A3 for c in t))')
if [ "$hangul" -ge 3 ] && printf '%s' "$text" | grep -q '[추적종료]'; then
  exit 0
fi
echo "the message does not read as Korean ($hangul Hangul syllables)" >&2
exit 1
