#!/bin/bash
# png_peers.sh VELMORA_CLI [RUNS]: saving a 4000 x 3000 JPEG photograph as PNG,
# `velmora-cli convert` beside `vips copy`, each with its default threading,
# in one run. Two photographs: one with grain, one smooth (sky-like, where
# deflate finds long matches and works hardest). Prints the median wall and
# processor times, their ratios to libvips, and the file sizes beside
# libvips's and beside zlib's best (ImageMagick at quality 95: level 9 with
# the adaptive row filters), which our files must not exceed.
source "$(dirname "$0")/peer_timing.sh" "$@"

convert -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 -attenuate 0.3 +noise Gaussian -quality 90 grainy.jpg
convert -seed 3 -size 4000x3000 plasma:fractal -blur 0x4 -quality 92 smooth.jpg

for photo in grainy smooth; do
  rm -f ./*.times
  for _ in $(seq "$runs"); do
    time_runs velmora "$cli" convert "$photo.jpg" velmora.png
    time_runs vips vips copy "$photo.jpg" vips.png
  done
  convert "$photo.jpg" -quality 95 zlib.png
  ours=$(stat -c %s velmora.png); theirs=$(stat -c %s vips.png); zlib=$(stat -c %s zlib.png)
  printf '%-7s wall / processor ms: velmora %5d / %5d  vips %5d / %5d | velmora/vips: wall %s, processor %s | size MB: velmora %.2f, vips %.2f, zlib level 9 %.2f (velmora/zlib %s)\n' \
    "$photo" "$(figure velmora 1)" "$(figure velmora 2)" "$(figure vips 1)" "$(figure vips 2)" \
    "$(ratio "$(figure velmora 1)" "$(figure vips 1)")" "$(ratio "$(figure velmora 2)" "$(figure vips 2)")" \
    "$(ratio "$ours" 1048576)" "$(ratio "$theirs" 1048576)" "$(ratio "$zlib" 1048576)" "$(ratio "$ours" "$zlib")"
done
