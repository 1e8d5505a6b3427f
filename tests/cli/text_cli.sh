#!/bin/bash
# text_cli.sh VELMORA_CLI WORKDIR: the `text` step adds a text layer that keeps its text.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"

check "text layer saved" 0 "$cli" apply new:200x80:ffffff "$work/text.vlm" \
  text:x=100,y=40,text=Hi,font=DejaVu\ Sans,size=12,colour=ff0000,angle=90,opacity=200,italic=1,invert=1
check "info" 0 "$cli" info "$work/text.vlm"
grep -q 'text "Hi" font "DejaVu Sans" size 12' "$work/out" || fail "the attributes are not kept: $(cat "$work/out")"
grep -q 'layers: 2' "$work/out" || fail "no text layer added: $(cat "$work/out")"
# Inverted, the box around the letters is opaque in the text colour; turned
# upright, the box is taller than wide.
read -r width height left top < <(sed -n 's/^  1 .* \([0-9]*\)x\([0-9]*\) at \([0-9-]*\),\([0-9-]*\) .*/\1 \2 \3 \4/p' "$work/out")
[ "${height:-0}" -gt "${width:-0}" ] || fail "an upright text is ${width}x${height}"
check "flattened" 0 "$cli" convert "$work/text.vlm" "$work/text.bmp"
box=$(pixel "$work/text.bmp" $((left + width / 2)) $((top + 1)))
[ "$box" = "3737ff" ] || fail "the inverted box shows $box"
[ "$(pixel "$work/text.bmp" 2 2)" = ffffff ] || fail "the text spilled over the background"

# A font that is not installed: the text is drawn in the default one, and said once.
check "missing font" 0 "$cli" apply new:60x30 "$work/fallback.bmp" text:text=Hi,font=NoSuchFont
[ -s "$work/fallback.bmp" ] || fail "no picture with a missing font"
[ "$(grep -c 'The font "NoSuchFont" is not installed: "[^"]\+" draws the text instead.' "$work/err")" = 1 ] ||
  fail "the missing font is not said once: $(cat "$work/err")"
check "installed font" 0 "$cli" apply new:60x30 "$work/installed.bmp" text:text=Hi,font=DejaVu\ Sans
[ ! -s "$work/err" ] || fail "an installed font is said to be missing: $(cat "$work/err")"

check "no text" 1 "$cli" apply new:20x20 "$work/bad1.bmp" text:size=5
check "size beyond 350" 1 "$cli" apply new:20x20 "$work/bad2.bmp" text:text=Hi,size=500
for n in 1 2; do [ ! -e "$work/bad$n.bmp" ] || fail "a refused step wrote bad$n.bmp"; done
exit $((failures > 0))
