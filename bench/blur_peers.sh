#!/bin/bash
# blur_peers.sh VELMORA_CLI [RUNS]: the whole Gaussian blur command on a
# 4000 x 3000 photo beside libvips's gaussblur, in one run, each program on
# one processor (taskset) and one thread. libvips keeps its kernel down to
# an amplitude of 0.01, about where ours is cut (the two tails at 1/510).
# Input and output are uncompressed TIFF in a memory-backed folder, so that
# neither the codec nor the disk decides the figures. Prints the median wall
# and processor time of each and their ratio.
source "$(dirname "$0")/peer_timing.sh" "$@"
export VIPS_CONCURRENCY=1
command -v taskset >/dev/null && timing_prefix=(taskset -c 0)

# Smooth shapes with grain, more like a photo than noise.
convert -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 -attenuate 0.3 +noise Gaussian -depth 8 -compress none photo.tif

for sigma in 5 20; do
  rm -f ./*.times
  for _ in $(seq "$runs"); do
    time_runs velmora "$cli" filter gaussian-blur "sigma=$sigma" photo.tif out-velmora.tif
    time_runs vips vips gaussblur photo.tif out-vips.tif "$sigma" --min-ampl 0.01
  done
  printf 'gaussian blur sigma %-3s wall / processor ms: velmora %5d / %5d  vips %5d / %5d | velmora/vips: wall %s, processor %s\n' \
    "$sigma" "$(figure velmora 1)" "$(figure velmora 2)" "$(figure vips 1)" "$(figure vips 2)" \
    "$(ratio "$(figure velmora 1)" "$(figure vips 1)")" "$(ratio "$(figure velmora 2)" "$(figure vips 2)")"
done
