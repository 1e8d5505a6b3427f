#!/bin/bash
# geometry_cli.sh VELMORA_CLI WORKDIR: rotate, flip, resize and crop steps of `apply`.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"
expect_size() { # expect_size DESCRIPTION WxH STEP...
  local what=$1 size=$2; shift 2
  check "$what" 0 "$cli" apply new:40x30:808080 "$work/size.bmp" "$@"
  local shown
  shown=$("$cli" info "$work/size.bmp" | sed -n 's/^size: \([0-9]*\) x \([0-9]*\)$/\1x\2/p')
  [ "$shown" = "$size" ] || fail "$what gave $shown, expected $size"
}
expect_size "a quarter turn" 30x40 rotate:degrees=90
expect_size "three quarters back" 30x40 rotate:degrees=-270
expect_size "a free rotation" 54x51 rotate:degrees=33
expect_size "a free quarter turn" 34x44 free-rotate:degrees=90
expect_size "a turned layer alone" 40x30 new-layer rotate:degrees=90,layer=1
expect_size "half the width" 20x15 resize:width=50%,filter=lanczos3
expect_size "a given size" 80x10 resize:width=80,height=10,filter=mitchell
expect_size "a crop to everything" 40x30 select-all crop
expect_size "a crop to a corner" 10x10 new-layer fill:colour=ff0000 \
  resize:width=10,height=10,layer=1 get-selection crop

# Four quarter turns and two flips give the picture back, byte for byte.
check "a picture" 0 "$cli" apply new:31x20:ffffff "$work/picture.bmp" \
  'stroke:tool=7,points=3/3;25/12,size=5,colour=ff0000'
check "four turns" 0 "$cli" apply "$work/picture.bmp" "$work/turned.bmp" rotate:degrees=90 rotate:degrees=90 \
  rotate-90-cw rotate:degrees=90
cmp -s "$work/picture.bmp" "$work/turned.bmp" || fail "four quarter turns changed the picture"
check "two flips" 0 "$cli" apply "$work/picture.bmp" "$work/flipped.bmp" flip:axis=vertical flip-vertical
cmp -s "$work/picture.bmp" "$work/flipped.bmp" || fail "two flips changed the picture"
check "one flip" 0 "$cli" apply "$work/picture.bmp" "$work/mirror.bmp" flip
cmp -s "$work/picture.bmp" "$work/mirror.bmp" && fail "a flip changed nothing"

check "no selection to crop to" 1 "$cli" apply new:4x4 "$work/bad1.bmp" crop
grep -qi "selection" "$work/err" || fail "the crop refusal does not explain itself: $(cat "$work/err")"
check "no angle" 1 "$cli" apply new:4x4 "$work/bad2.bmp" rotate:degrees=right
check "an unknown filter" 1 "$cli" apply new:4x4 "$work/bad3.bmp" resize:width=2,filter=cubic
check "a width of nothing" 1 "$cli" apply new:4x4 "$work/bad4.bmp" resize:width=0%
for n in 1 2 3 4; do [ ! -e "$work/bad$n.bmp" ] || fail "a refused step wrote bad$n.bmp"; done
exit $((failures > 0))
