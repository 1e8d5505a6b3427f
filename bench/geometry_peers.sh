#!/bin/bash
# geometry_peers.sh VELMORA_CLI [RUNS]: the whole rotate and resize commands
# on a 4000 x 3000 photo beside libvips and ImageMagick, in one run, each
# program on one processor (taskset) and one thread. Input and output are
# uncompressed TIFF in a memory-backed folder, so that neither the codec nor
# the disk decides the figures. Prints the median wall time of each command
# and its ratio to libvips's, in wall time and in processor time (which
# suffers less from other work on a shared machine). The plain copy shows
# what reading and writing the file cost each program.
source "$(dirname "$0")/peer_timing.sh" "$@"
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1
command -v taskset >/dev/null && timing_prefix=(taskset -c 0)

# Smooth shapes with grain, more like a photo than noise.
convert -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 -depth 8 -compress none photo.tif

# compare LABEL VELMORA_STEP VIPS_ARGS... [-- MAGICK_ARGS...]: without "--",
# ImageMagick sits the case out.
compare() {
  local label=$1 step=$2; shift 2
  local vips_args=() magick_args=() magick=false
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do vips_args+=("$1"); shift; done
  [ $# -gt 0 ] && { magick=true; shift; magick_args=("$@"); }
  rm -f ./*.times
  for _ in $(seq "$runs"); do
    time_runs velmora "$cli" apply photo.tif out-velmora.tif "$step"
    time_runs vips vips "${vips_args[0]}" photo.tif out-vips.tif "${vips_args[@]:1}"
    if $magick; then time_runs magick convert photo.tif "${magick_args[@]}" -compress none out-magick.tif; fi
  done
  local ours theirs im=-
  ours=$(figure velmora 2); theirs=$(figure vips 2)
  $magick && im="$(figure magick 1) / $(figure magick 2)"
  printf '%-22s wall / processor ms: velmora %5d / %5d  vips %5d / %5d  ImageMagick %s | velmora/vips: wall %s, processor %s\n' \
    "$label" "$(figure velmora 1)" "$ours" "$(figure vips 1)" "$theirs" "$im" \
    "$(ratio "$(figure velmora 1)" "$(figure vips 1)")" "$(ratio "$ours" "$theirs")"
}

compare "copy (read + write)" "select-all" copy --
compare "rotate 33 degrees" "rotate:degrees=33" rotate 33 --interpolate bilinear -- +distort SRT 33
compare "free transform 33 degrees" "transform:angle=33" rotate 33 --interpolate bilinear -- +distort SRT 33
compare "rotate 90 degrees" "rotate:degrees=90" rot d90 -- -rotate 90
compare "resize 50% Lanczos3" "resize:width=50%,filter=lanczos3" resize 0.5 --kernel lanczos3 -- -filter Lanczos -resize 50%
compare "resize 50% Mitchell" "resize:width=50%,filter=mitchell" resize 0.5 --kernel mitchell -- -filter Mitchell -resize 50%
# ImageMagick takes minutes a run to enlarge on one thread: libvips alone.
compare "resize 200% Lanczos3" "resize:width=200%,filter=lanczos3" resize 2 --kernel lanczos3
compare "resize 200% Mitchell" "resize:width=200%,filter=mitchell" resize 2 --kernel mitchell
