#!/bin/bash
# transform_cli.sh VELMORA_CLI WORKDIR: the free transformation step of `apply`.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"
mkdir -p "$work"

check "a picture" 0 "$cli" apply new:31x31:ffffff "$work/picture.bmp" \
  'stroke:tool=7,points=3/3;25/12,size=5,colour=ff0000'
check "an untouched frame" 0 "$cli" apply "$work/picture.bmp" "$work/same.bmp" transform
cmp -s "$work/picture.bmp" "$work/same.bmp" || fail "an untouched frame changed the picture"
check "four quarter turns" 0 "$cli" apply "$work/picture.bmp" "$work/turned.bmp" transform:angle=90 \
  transform:angle=90 transform:angle=-90,scale=1 transform:angle=270
cmp -s "$work/picture.bmp" "$work/turned.bmp" || fail "four quarter turns of the frame changed the picture"
check "a picture put into a frame" 0 "$cli" apply "$work/picture.bmp" "$work/framed.bmp" new-layer \
  select-all fill:colour=00ff00 deselect 'transform:corners=5/4;26/8;24/27;3/22'
cmp -s "$work/picture.bmp" "$work/framed.bmp" && fail "the frame changed nothing"

check "three corners on a line" 1 "$cli" apply "$work/picture.bmp" "$work/bad1.bmp" \
  'transform:corners=1/1;2/2;3/3;4/4'
check "too few corners" 1 "$cli" apply "$work/picture.bmp" "$work/bad2.bmp" 'transform:corners=1/1;2/2'
check "no angle" 1 "$cli" apply "$work/picture.bmp" "$work/bad3.bmp" transform:angle=right
for n in 1 2 3; do [ ! -e "$work/bad$n.bmp" ] || fail "a refused step wrote bad$n.bmp"; done
exit $((failures > 0))
