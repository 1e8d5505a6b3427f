#!/bin/bash
# tools_cli.sh VELMORA_CLI WORKDIR: painting strokes as `apply` steps.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"

check "paintbrush stroke" 0 "$cli" apply new:64x32:ffffff "$work/brush.bmp" \
  "stroke:tool=7,points=8/16;56/16,size=9,colour=ff0000"
for x in 8 32 56; do
  [ "$(pixel "$work/brush.bmp" $x 16)" = "0000ff" ] || fail "paintbrush missed ($x, 16): $(pixel "$work/brush.bmp" $x 16)"
done
[ "$(pixel "$work/brush.bmp" 32 2)" = "ffffff" ] || fail "paintbrush reached (32, 2)"

check "half-opaque pencil line" 0 "$cli" apply new:16x16:ffffff "$work/pen.bmp" \
  "stroke:tool=9,points=2/5;12/5,opacity=50,antialias=0,colour=000000"
[ "$(pixel "$work/pen.bmp" 7 5)" = "808080" ] || fail "pencil pixel is $(pixel "$work/pen.bmp" 7 5), expected 808080"
[ "$(pixel "$work/pen.bmp" 7 6)" = "ffffff" ] || fail "pencil line is thicker than one pixel"

check "flood fill stops at a line" 0 "$cli" apply new:32x16:ffffff "$work/flood.bmp" \
  "stroke:tool=9,points=16/0;16/15,antialias=0,colour=000000" "stroke:tool=19,points=4/4,colour=ff0000,tolerance=32"
[ "$(pixel "$work/flood.bmp" 0 15)" = "0000ff" ] || fail "flood fill missed (0, 15): $(pixel "$work/flood.bmp" 0 15)"
[ "$(pixel "$work/flood.bmp" 20 4)" = "ffffff" ] || fail "flood fill crossed the line: $(pixel "$work/flood.bmp" 20 4)"

check "linear gradient" 0 "$cli" apply new:101x4:ffffff "$work/gradient.bmp" \
  "stroke:tool=15,points=0/0;100/0,colour=000000,background=ffffff"
[ "$(pixel "$work/gradient.bmp" 0 2)" = "000000" ] || fail "gradient starts at $(pixel "$work/gradient.bmp" 0 2)"
[ "$(pixel "$work/gradient.bmp" 50 2)" = "808080" ] || fail "gradient middle is $(pixel "$work/gradient.bmp" 50 2)"
[ "$(pixel "$work/gradient.bmp" 100 2)" = "ffffff" ] || fail "gradient ends at $(pixel "$work/gradient.bmp" 100 2)"

check "half-opaque fill" 0 "$cli" apply new:8x8:ffffff "$work/fill.bmp" "fill:colour=000000,opacity=50"
[ "$(pixel "$work/fill.bmp" 3 3)" = "808080" ] || fail "fill gave $(pixel "$work/fill.bmp" 3 3)"
# The retouch tools: hard square brushes, so each pixel under a dab takes the full strength.
hard="size=5,shape=square,softness=0,opacity=255"
check "clone from an origin" 0 "$cli" apply new:64x32:ffffff "$work/clone.bmp" \
  "stroke:tool=7,points=8/16,$hard,colour=ff0000" "stroke:tool=10,points=40/16;48/16,source=8/16,$hard"
[ "$(pixel "$work/clone.bmp" 40 16)" = "0000ff" ] || fail "clone missed (40, 16): $(pixel "$work/clone.bmp" 40 16)"
[ "$(pixel "$work/clone.bmp" 48 16)" = "ffffff" ] || fail "clone copied past its origin: $(pixel "$work/clone.bmp" 48 16)"
check "clone without an origin refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=10,points=1/1"

for mode in "0 949494" "1 6c6c6c"; do
  set -- $mode
  check "lighten/darken darken=$1" 0 "$cli" apply new:16x16:808080 "$work/dodge$1.bmp" \
    "stroke:tool=11,points=8/8,$hard,darken=$1,exposure=20"
  [ "$(pixel "$work/dodge$1.bmp" 8 8)" = "$2" ] || fail "darken=$1 gave $(pixel "$work/dodge$1.bmp" 8 8), expected $2"
  [ "$(pixel "$work/dodge$1.bmp" 8 1)" = "808080" ] || fail "darken=$1 reached (8, 1)"
done

check "history brush through a covering layer" 0 "$cli" apply new:32x16:0000ff "$work/history.bmp" \
  new-layer fill:colour=ffffff "stroke:tool=21,points=8/8;24/8,$hard"
[ "$(pixel "$work/history.bmp" 16 8)" = "ff0000" ] || fail "history brush left $(pixel "$work/history.bmp" 16 8)"
[ "$(pixel "$work/history.bmp" 16 2)" = "ffffff" ] || fail "history brush reached (16, 2)"

check "tolerance out of range refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=19,points=1/1,tolerance=101"

check "rectangle and arrow as strokes" 0 "$cli" apply new:120x80:ffffff "$work/shapes.bmp" \
  "stroke:tool=31,points=20/20;100/60,size=3,opacity=100,colour=ff0000" \
  "stroke:tool=30,points=10/70;60/70,size=1,opacity=100,arrowheads=both,antialias=0,colour=0000ff"
[ "$(pixel "$work/shapes.bmp" 22 40)" = "0000ff" ] || fail "rectangle border missed (22, 40)"
[ "$(pixel "$work/shapes.bmp" 60 40)" = "ffffff" ] || fail "rectangle filled its inside"
[ "$(pixel "$work/shapes.bmp" 0 70)" = "ff0000" ] || fail "line's start arrowhead missed (0, 70)"
check "filled ellipse as a stroke" 0 "$cli" apply new:120x80:ffffff "$work/ellipse.bmp" \
  "stroke:tool=32,points=20/10;100/70,filled=1,opacity=100,colour=000000"
[ "$(pixel "$work/ellipse.bmp" 60 40)" = "000000" ] || fail "ellipse missed its centre"
[ "$(pixel "$work/ellipse.bmp" 21 11)" = "ffffff" ] || fail "ellipse reached its box's corner"
check "rectangle selections then a fill" 0 "$cli" apply new:40x30:ffffff "$work/select.bmp" \
  "stroke:tool=2,points=10/10;20/15" "stroke:tool=2,points=18/14;25/20,mode=add" \
  "stroke:tool=2,points=12/12;14/13,mode=subtract" "fill:colour=ff0000"
for at in "10 10" "19 14" "24 19" "14 12"; do
  [ "$(pixel "$work/select.bmp" $at)" = "0000ff" ] || fail "selection missed ($at): $(pixel "$work/select.bmp" $at)"
done
for at in "20 10" "10 15" "12 12" "13 12" "25 19"; do
  [ "$(pixel "$work/select.bmp" $at)" = "ffffff" ] || fail "fill reached ($at) outside the selection"
done
check "polygonal lasso and magic wand" 0 "$cli" apply new:40x30:ffffff "$work/wand.bmp" \
  "stroke:tool=12,points=2/2;30/2;30/20,antialias=0" "fill:colour=000000" "deselect" \
  "stroke:tool=4,points=35/25,tolerance=32,antialias=0" "fill:colour=0000ff"
[ "$(pixel "$work/wand.bmp" 25 5)" = "000000" ] || fail "polygonal lasso missed (25, 5)"
[ "$(pixel "$work/wand.bmp" 5 25)" = "ff0000" ] || fail "wand missed (5, 25): $(pixel "$work/wand.bmp" 5 25)"
check "magic wand outside the image refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=4,points=9/1"
check "line width out of range refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=30,points=1/1;5/5,size=100"
check "non-numeric size refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=7,points=1/1,size=big"
check "tool without a stroke refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=33,points=1/1"
[ ! -e "$work/bad.bmp" ] || fail "a refused stroke left a file"
check "curved path stroked with the paintbrush" 0 "$cli" apply new:64x48:ffffff "$work/path.bmp" \
  "path:points=8/40;56/40,controls=8/0;56/0" "stroke-path:tool=7,size=5,colour=0000ff"
# The curve's top lies at y = 40 - 0.75 * 40 = 10.
[ "$(pixel "$work/path.bmp" 32 10)" = "ff0000" ] || fail "path stroke missed (32, 10): $(pixel "$work/path.bmp" 32 10)"
[ "$(pixel "$work/path.bmp" 32 40)" = "ffffff" ] || fail "path stroke took the straight line"

check "closed path becomes the selection" 0 "$cli" apply new:32x32:ffffff "$work/pathsel.bmp" \
  "path:points=4/4;28/4;28/28;4/28;4/4" "path-to-selection:antialias=0" "fill:colour=000000"
[ "$(pixel "$work/pathsel.bmp" 16 16)" = "000000" ] || fail "the path's inside was not selected"
[ "$(pixel "$work/pathsel.bmp" 1 1)" = "ffffff" ] || fail "the path's outside was selected"
check "open path refused as a selection" 1 "$cli" apply new:8x8 "$work/bad.bmp" "path:points=1/1;6/1;6/6" \
  "path-to-selection"
check "stroke without a path refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke-path:tool=7"
check "path with a control short refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "path:points=1/1;6/1,controls=2/2"
[ ! -e "$work/bad.bmp" ] || fail "a refused path step left a file"

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "tools cli: all checks passed"
