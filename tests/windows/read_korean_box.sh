#!/usr/bin/env bash
# Reads the picture of the Korean message box's text with OCR. With a Korean font mapped in the
# prefix the text is drawn as Hangul; without one as empty boxes. The dialog font is small and
# one reading is noisy (boxes have been read as "비래티", the text as "주적 공르"), so the
# picture is read at several scales and thresholds: the best reading must hold at least two of
# the four syllables of "추적 IE 종료". (Boxes give none at any of them.)
set -euo pipefail
shot=$1
[ -s "$shot" ] || { echo "no picture of the message at $shot" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
best=0
best_text=
for scale in 200 300 400 500 600; do
  for threshold in 50 60 70; do
    convert "$shot" -filter Lanczos -resize "$scale%" -colorspace Gray -threshold "$threshold%" "$work/text.png"
    text=$(tesseract "$work/text.png" - -l kor --psm 7 2>/dev/null || true)
    found=$(printf '%s' "$text" | python3 -c 'import sys; t = sys.stdin.read(); print(sum(c in t for c in "추적종료"))')
    if [ "$found" -gt "$best" ]; then
      best=$found
      best_text=$text
    fi
  done
done
echo "OCR, best reading: $best_text"
if [ "$best" -ge 2 ]; then
  exit 0
fi
echo "the message does not read as Korean ($best of its four syllables)" >&2
exit 1
