#!/bin/bash
# clipboard.sh PROGRAM OUTDIR: run under xvfb-run. Pictures cross the desktop's
# clipboard both ways: xclip offers a PNG with a transparent half, the editor
# pastes it as a new image and again as a layer over it, copies the layer and
# then the merged image, and xclip reads back the editor's PNGs.
set -euo pipefail
program=${1:?path to velmora}
out=${2:?folder for screenshots}
mkdir -p "$out"
home=$(mktemp -d)
export VELMORA_HOME=$home XDG_RUNTIME_DIR=$home
chmod 700 "$home"

# 40 x 30: the left half opaque rgb(0,128,255), the right half transparent.
convert -size 40x30 xc:none -fill "rgb(0,128,255)" -draw "rectangle 0,0 19,29" "PNG32:$home/in.png"
xclip -selection clipboard -t image/png -i "$home/in.png"

"$program" & pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$home"' EXIT

wait_for() { timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -1; }
key() { xdotool windowfocus --sync "$1"; xdotool key --clearmodifiers "$2"; }
shot() { sleep 0.7; import -window root "$out/$1.png"; }

main=$(wait_for '^Quorantel Velmora$')
[ -n "$main" ] || { echo "main window did not appear"; exit 1; }

# Edit > Paste > As New Image: the Layers palette follows the new image.
key "$main" ctrl+shift+v
wait_for '^Layers of New Image$' >/dev/null || { echo "Paste As New Image opened no image"; exit 1; }
shot clipboard-1-pasted

# Edit > Paste > As New Layer over it, then Edit > Copy of that layer: another
# program reads it as PNG with its transparency; Edit > Copy Merged gives the
# image as shown, the transparent half white.
key "$main" ctrl+v
key "$main" ctrl+c
sleep 0.5
xclip -selection clipboard -t TARGETS -o | grep -qx "image/png" || { echo "the copy offers no image/png"; exit 1; }
copied() { # copied X Y: the pixel of the clipboard's PNG there
  xclip -selection clipboard -t image/png -o >"$home/out.png"
  [ "$(identify -format "%wx%h" "$home/out.png")" = "40x30" ] || { echo "the copied picture is not 40x30"; exit 1; }
  convert "$home/out.png" -format "%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)],%[fx:round(255*a)]" \
    -crop "1x1+$1+$2" +repage info:
}
expect_copied() { # expect_copied X Y R,G,B,A WHAT
  local got; got=$(copied "$1" "$2")
  [ "$got" = "$3" ] || { echo "$4: clipboard pixel ($1,$2) is $got, expected $3"; exit 1; }
}
expect_copied 5 5 "0,128,255,255" "copied layer, left half"
expect_copied 35 5 "0,0,0,0" "copied layer, transparent right half"
key "$main" ctrl+shift+c
sleep 0.5
expect_copied 35 5 "255,255,255,255" "copy merged, right half"

kill $pid
wait $pid 2>/dev/null || true
echo "clipboard round trip passed; screenshots in $out"
