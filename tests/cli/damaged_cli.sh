#!/bin/bash
# damaged_cli.sh VELMORA_CLI WORKDIR: cut files are refused unless --accept-damaged; info reads no pixels.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"
export VELMORA_HOME=$work/home
mkdir -p "$work/src" "$work/dst" "$VELMORA_HOME"

# A JPEG of noise, cut to a third of its bytes.
python3 -c 'import os,sys; sys.stdout.buffer.write(b"P6 120 90 255\n" + os.urandom(120 * 90 * 3))' >"$work/noise.ppm"
check "a JPEG of noise" 0 "$cli" convert "$work/noise.ppm" "$work/noise.jpg"
head -c $(($(stat -c %s "$work/noise.jpg") / 3)) "$work/noise.jpg" >"$work/src/cut.jpg"

check "convert of a cut JPEG" 1 "$cli" convert "$work/src/cut.jpg" "$work/cut.png"
grep -q 'damaged, rows [0-9]* to 90 of 90 missing' "$work/err" || fail "convert does not say what is missing"
[ -e "$work/cut.png" ] && fail "convert wrote a damaged picture"
check "convert --accept-damaged" 0 "$cli" convert "$work/src/cut.jpg" "$work/cut.png" --accept-damaged
grep -q 'cut.jpg is damaged, rows [0-9]* to 90 of 90 missing' "$work/err" || fail "convert --accept-damaged is silent"
check "info on the accepted picture" 0 "$cli" info "$work/cut.png"
grep -q '^size: 120 x 90$' "$work/out" || fail "cut.png is not 120 x 90"

check "batch with a cut JPEG" 1 "$cli" batch "$work/src" "$work/dst" --format=png
grep -q 'cut.jpg: .*damaged' "$work/err" || fail "batch does not report the cut file"
grep -q '^0 of 1 files converted$' "$work/out" || fail "batch converted the cut file"
check "batch --accept-damaged" 0 "$cli" batch "$work/src" "$work/dst" --format=png --accept-damaged
grep -q 'cut.jpg is damaged' "$work/err" || fail "batch --accept-damaged is silent"
[ -s "$work/dst/cut.png" ] || fail "batch --accept-damaged wrote nothing"

# Layered files of four noise layers, cut within the third: convert refuses
# them, and with --accept-damaged flattens the two layers before the cut.
for ext in vlm psd; do
    check "a layered .$ext file" 0 "$cli" apply "$work/noise.ppm" "$work/layers.$ext" duplicate-layer duplicate-layer duplicate-layer
    head -c $(($(stat -c %s "$work/layers.$ext") * 3 / 5)) "$work/layers.$ext" >"$work/cut.$ext"
    rm -f "$work/cut-$ext.png"
    check "convert of a cut .$ext file" 1 "$cli" convert "$work/cut.$ext" "$work/cut-$ext.png"
    [ -e "$work/cut-$ext.png" ] && fail "convert wrote a picture of the cut .$ext file"
    check "convert --accept-damaged of a cut .$ext file" 0 "$cli" convert "$work/cut.$ext" "$work/cut-$ext.png" --accept-damaged
    grep -q "cut.$ext is damaged, layers 3 to 4 of 4 missing" "$work/err" || fail "convert does not say which layers of the .$ext file are missing"
    check "info on the picture of the cut .$ext file" 0 "$cli" info "$work/cut-$ext.png"
    grep -q '^size: 120 x 90$' "$work/out" || fail "the picture of the cut .$ext file is not 120 x 90"
done

# info lists large layered files from their records: four 2500 x 2500 layers
# (100 MB of pixels) must not come into memory. One layer alone is 25 MB; the
# peak is measured against info on a tiny file, so that a sanitizer's own
# memory does not count, nor the freed memory a sanitizer keeps aside.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
for ext in vlm psd; do
    check "a large .$ext file" 0 "$cli" apply new:2500x2500 "$work/big.$ext" duplicate-layer duplicate-layer duplicate-layer
    check "a tiny .$ext file" 0 "$cli" apply new:8x8 "$work/tiny.$ext" duplicate-layer duplicate-layer duplicate-layer
    check "info on the tiny .$ext file" 0 /usr/bin/time -o "$work/tiny-peak" -f %M "$cli" info "$work/tiny.$ext"
    check "info on the large .$ext file" 0 /usr/bin/time -o "$work/peak" -f %M "$cli" info "$work/big.$ext"
    grep -q '^  3 "Background (copy3)" 2500x2500 at 0,0 Normal opacity 255$' "$work/out" ||
        fail "info does not list the fourth layer of the .$ext file"
    growth=$(($(cat "$work/peak") - $(cat "$work/tiny-peak")))
    [ "$growth" -lt 12000 ] || fail "info took $growth KB more for the large .$ext file: it read the pixels"
    rm -f "$work/big.$ext" "$work/tiny.$ext"
done

# Flat pictures whose header says they hold no transparency: info reads the
# header alone (5000 x 5000 pixels would take 100 MB).
for ext in png jpg; do
    check "a large .$ext file" 0 "$cli" apply new:5000x5000 "$work/big.$ext"
    check "a tiny .$ext file" 0 "$cli" apply new:8x8 "$work/tiny.$ext"
    check "info on the tiny .$ext file" 0 /usr/bin/time -o "$work/tiny-peak" -f %M "$cli" info "$work/tiny.$ext"
    check "info on the large .$ext file" 0 /usr/bin/time -o "$work/peak" -f %M "$cli" info "$work/big.$ext"
    grep -q '^size: 5000 x 5000$' "$work/out" || fail "info does not give the size of the .$ext file"
    grep -q '^transparency: no$' "$work/out" || fail "info does not say the .$ext file is opaque"
    growth=$(($(cat "$work/peak") - $(cat "$work/tiny-peak")))
    [ "$growth" -lt 12000 ] || fail "info took $growth KB more for the large .$ext file: it read the pixels"
    rm -f "$work/big.$ext" "$work/tiny.$ext"
done

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "damaged cli: all checks passed"
