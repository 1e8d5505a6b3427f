#!/bin/bash
# batch_cli.sh VELMORA_CLI WORKDIR: velmora-cli batch over a folder holding a damaged file.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"
export VELMORA_HOME=$work/home
mkdir -p "$work/src/sub" "$work/dst" "$VELMORA_HOME"
check "a picture" 0 "$cli" apply new:6x4:ff0000 "$work/src/red.bmp"
check "a picture in a subfolder" 0 "$cli" apply new:3x2:0000ff "$work/src/sub/blue.2004.png"
printf 'not a picture' >"$work/src/broken.png"

# The damaged file is reported and makes the status non-zero; the others are converted.
check "batch with a damaged file" 1 "$cli" batch "$work/src" "$work/dst" --format=tga --recursive
grep -q 'broken.png: .*could_not_parse' "$work/err" || fail "the damaged file is not reported"
grep -q '^2 of 3 files converted$' "$work/out" || fail "batch does not count 2 of 3 converted"
check "info on a converted file" 0 "$cli" info "$work/dst/blue.2004.tga"
grep -q '^size: 3 x 2$' "$work/out" || fail "blue.2004.tga is not 3 x 2"

# Existing files are skipped without --overwrite and replaced with it.
rm "$work/src/broken.png"
printf 'old' >"$work/dst/red.tga"
check "batch skipping an existing file" 0 "$cli" batch "$work/src" "$work/dst" --format=TGA --recursive
grep -q "red.bmp: skipped" "$work/err" || fail "the existing red.tga is not reported as skipped"
[ "$(cat "$work/dst/red.tga")" = old ] || fail "batch replaced red.tga without --overwrite"
check "batch overwriting" 0 "$cli" batch "$work/src" "$work/dst" --format=tga --recursive --overwrite
check "info on the replaced file" 0 "$cli" info "$work/dst/red.tga"
grep -q '^size: 6 x 4$' "$work/out" || fail "red.tga was not replaced"

# Only the chosen kind, only the top folder without --recursive.
check "batch of BMP files to PNG" 0 "$cli" batch "$work/src" "$work/dst" --format=png --filter=2
[ -f "$work/dst/red.png" ] && [ ! -f "$work/dst/blue.2004.png" ] || fail "--filter=2 did not take only the BMP file"

# Refusals.
check "no destination" 1 "$cli" batch "$work/src"
check "unknown format" 1 "$cli" batch "$work/src" "$work/dst" --format=xyz
check "kind out of range" 1 "$cli" batch "$work/src" "$work/dst" --format=png --filter=13
check "missing folder" 1 "$cli" batch "$work/missing" "$work/dst" --format=png
check "nothing to convert" 1 "$cli" batch "$work/dst" "$work/dst" --format=png --filter=3
if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "batch cli: all checks passed"
