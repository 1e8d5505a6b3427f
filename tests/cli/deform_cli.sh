#!/bin/bash
# deform_cli.sh VELMORA_CLI WORKDIR: the deform tools as `apply` strokes.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"
# A black vertical line at x = 36 on white.
line="stroke:tool=9,points=36/0;36/63,antialias=0,colour=000000"

check "grow held still" 0 "$cli" apply new:64x64:ffffff "$work/grow.bmp" "$line" \
  "stroke:tool=40,points=32/32,radius=20,ticks=3"
[ "$(pixel "$work/grow.bmp" 36 32)" = "ffffff" ] || fail "grow left the line at (36, 32): $(pixel "$work/grow.bmp" 36 32)"
[ "$(pixel "$work/grow.bmp" 37 32)" != "ffffff" ] || fail "grow did not push the line out to (37, 32)"
[ "$(pixel "$work/grow.bmp" 36 2)" = "000000" ] || fail "grow reached beyond its radius"

check "move drags the line along" 0 "$cli" apply new:64x64:ffffff "$work/move.bmp" "$line" \
  "stroke:tool=39,points=30/32;44/32,radius=30,ticks=0,antialias=0"
[ "$(pixel "$work/move.bmp" 36 32)" = "ffffff" ] || fail "move left the line at (36, 32)"
[ "$(pixel "$work/move.bmp" 36 2)" = "000000" ] || fail "move reached beyond its radius"

check "twirl one way and back" 0 "$cli" apply new:64x64:ffffff "$work/twirl.bmp" "$line" \
  "stroke:tool=42,points=32/32,radius=20,amount=20,ticks=4" "stroke:tool=43,points=32/32,radius=20,amount=20,ticks=4"
[ "$(pixel "$work/twirl.bmp" 36 32)" != "ffffff" ] || fail "twirling back lost the line at (36, 32)"

check "radius out of range refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=42,points=4/4,radius=101"
check "amount out of range refused" 1 "$cli" apply new:8x8 "$work/bad.bmp" "stroke:tool=40,points=4/4,amount=0"
if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "deform cli: all checks passed"
