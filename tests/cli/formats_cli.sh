#!/bin/bash
# formats_cli.sh VELMORA_CLI WORKDIR DATADIR: convert and info as a user runs them.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
data=${3:?test data folder}
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { # run EXPECTED_STATUS COMMAND...
  local expected=$1; shift
  "$@" >"$work/out" 2>"$work/err"; local status=$?
  [ "$status" -eq "$expected" ] || { fail "$* exited $status, expected $expected"; cat "$work/err"; }
}
psd=$data/formats/psd_from_imagemagick.psd
# Layers survive psd -> vlm -> psd; info lists them.
run 0 "$cli" convert "$psd" "$work/a.vlm"
run 0 "$cli" convert "$work/a.vlm" "$work/b.psd"
run 0 "$cli" info "$work/b.psd"
grep -q '^layers: 3$' "$work/out" || fail "info does not count 3 layers"
grep -q '"green" 2x2 at 4,2' "$work/out" || fail "info lost the green layer's place"
# Every flat writer, then every flat reader on what it wrote.
for ext in jpg png gif bmp tif pcx tga; do
  run 0 "$cli" convert "$work/b.psd" "$work/flat.$ext"
  run 0 "$cli" info "$work/flat.$ext"
  grep -q '^size: 6 x 4$' "$work/out" || fail "flat.$ext does not read back as 6 x 4"
done
# Image > Information's figures: a layered file's sizes and the flattened planes.
run 0 "$cli" info --statistics "$work/b.psd"
grep -q '^layers: 3$' "$work/out" || fail "info --statistics does not count 3 layers"
grep -q '^flattened uncompressed bytes: 72$' "$work/out" || fail "info --statistics: wrong flattened size"
[ "$(grep -c '^[A-Z].* [0-9.e+-]* *24$' "$work/out")" -eq 16 ] || fail "info --statistics does not list 16 planes of 24 pixels"
grep -q '^unique colours: [1-9]' "$work/out" || fail "info --statistics counts no colours"
run 0 "$cli" convert "$work/flat.png" "$work/q.jpg" --quality=40 --progressive
run 0 "$cli" convert "$work/flat.png" "$work/r.gif" --gif-colours=2 --dither=1
run 0 "$cli" convert "$work/flat.png" "$work/s.png" --png=reduce --dither=6
# A PSD whose layers cannot show what its author saw: a Screen layer over
# transparency under an adjustment layer, and the picture the file stores.
python3 - "$work/beyond.psd" <<'EOF'
import struct, sys
def pascal(name):
    b = bytes([len(name)]) + name.encode()
    return b + bytes(-len(b) % 4)
def record(rect, channels, key, name, blocks=b''):
    extra = struct.pack('>II', 0, 0) + pascal(name) + blocks
    r = struct.pack('>4iH', *rect, len(channels))
    r += b''.join(struct.pack('>hI', cid, len(data) + 2) for cid, data in channels)
    return r + b'8BIM' + key + bytes([255, 0, 0, 0]) + struct.pack('>I', len(extra)) + extra
screen = [(-1, b'\xff' * 4), (0, b'\xc8' * 4), (1, b'\x64' * 4), (2, b'\x32' * 4)]
levels = b'8BIMlevl' + struct.pack('>I', 4) + bytes(4)
info = struct.pack('>h', 2) + record((1, 1, 3, 3), screen, b'scrn', 'Screen') + \
    record((0, 0, 0, 0), [], b'norm', 'Levels', levels) + b''.join(b'\0\0' + data for _, data in screen)
section = struct.pack('>I', len(info)) + info + struct.pack('>I', 0)
square = lambda v: bytes(v if 1 <= i % 4 <= 2 and 1 <= i // 4 <= 2 else 255 for i in range(16))
head = b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, 4, 4, 8, 3) + struct.pack('>II', 0, 0)
open(sys.argv[1], 'wb').write(head + struct.pack('>I', len(section)) + section + b'\0\0' +
                              square(210) + square(110) + square(60))
EOF
run 0 "$cli" info "$work/beyond.psd"
grep -q '^beyond the layers: 2$' "$work/out" || fail "info does not count what the layers cannot show"
grep -q '"Screen" blend mode Screen over transparency' "$work/out" || fail "info does not name the Screen layer's difference"
grep -q '"Levels" adjustment layer' "$work/out" || fail "info does not name the adjustment layer"
run 0 "$cli" convert "$work/beyond.psd" "$work/stored.png"
grep -q 'flattened picture the file stores' "$work/err" || fail "convert does not say it writes the stored picture"
run 0 "$cli" info --statistics "$work/stored.png"
grep -q '^Red *210 ' "$work/out" || fail "convert did not write the stored picture"
run 0 "$cli" convert "$work/beyond.psd" "$work/layers.png" --layers
run 0 "$cli" info --statistics "$work/layers.png"
grep -q '^Red *255 ' "$work/out" || fail "convert --layers did not write the layers"
# Refusals leave nothing behind.
run 1 "$cli" convert "$work/flat.png" "$work/t.jpg" --quality=101
run 1 "$cli" convert "$work/flat.png" "$work/t.jpg" --sharpen
run 1 "$cli" convert "$work/flat.png" "$work/t.xyz"
run 1 "$cli" convert "$work/missing.png" "$work/t.png"
printf 'not a picture' >"$work/bad.png"
run 1 "$cli" convert "$work/bad.png" "$work/t.png"
grep -q 'could not parse the file' "$work/err" || fail "a bad PNG is not reported as unparsable"
grep -q 'not \.PNG format' "$work/err" || fail "the parse message does not name the format"
printf 'not a picture' >"$work/bad.tif"
run 1 "$cli" convert "$work/bad.tif" "$work/t.png"
grep -q '%s' "$work/err" && fail "a message shows its placeholder"
grep -q '@ch_' "$work/err" && fail "a message shows a catalogue key: $(cat "$work/err")"
[ "$(grep -o 'could not parse the file' "$work/err" | wc -l)" -eq 1 ] || fail "a message is given more than once"
ls "$work"/t.* >/dev/null 2>&1 && fail "a failed convert left a file"
if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "formats cli: all checks passed"
