#!/bin/bash
# saving_cli.sh VELMORA_CLI WORKDIR: a save ended by a signal leaves nothing
# beside its destination, and there the old file or the new one, whole.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
source "$(dirname "$0")/cli_test_support.sh"

check "small picture" 0 "$cli" apply new:64x64:ff0000 "$work/picture.bmp"
cp "$work/picture.bmp" "$work/before.bmp"
for signal in KILL INT TERM; do
  "$cli" apply new:8000x6000 "$work/picture.bmp" 2>/dev/null &
  pid=$!
  # Waits for the save to open its file in the folder, then ends the process.
  for _ in $(seq 1 400); do
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work/" && break
    sleep 0.05
  done
  kill -"$signal" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  listing=$(ls -A "$work" | grep -v '^out$\|^err$' | tr '\n' ' ')
  [ "$listing" = "before.bmp picture.bmp " ] || fail "SIG$signal left: $listing"
  cmp -s "$work/picture.bmp" "$work/before.bmp" || [ "$(stat -c %s "$work/picture.bmp")" = 192000054 ] ||
    fail "SIG$signal left a partial file"
  cp "$work/before.bmp" "$work/picture.bmp"
done

# A save keeps the permissions of the file it replaces and writes through a link.
chmod 600 "$work/picture.bmp"
ln -s picture.bmp "$work/link.bmp"
check "save through a link" 0 "$cli" apply new:32x32:00ff00 "$work/link.bmp"
[ -L "$work/link.bmp" ] || fail "the link was replaced"
[ "$(stat -c %a "$work/picture.bmp")" = 600 ] || fail "permissions became $(stat -c %a "$work/picture.bmp")"
[ "$(pixel "$work/picture.bmp" 0 0)" = "00ff00" ] || fail "the link's target was not written"

# A picture larger than the output format holds is refused before the steps
# run (merge-down would refuse a one-layer picture with its own message), and
# again after steps that make it so.
check "too wide before the steps" 1 "$cli" apply new:100000x1 "$work/wide.vlm" merge-down
grep -q 'at most 65535 pixels a side' "$work/err" || fail "the width was not refused before the steps"
check "too wide after the steps" 1 "$cli" apply new:20000x1 "$work/wide.psd" resize:width=200%
grep -q 'at most 30000 pixels a side' "$work/err" || fail "the width the steps made was not refused"
[ -e "$work/wide.vlm" ] || [ -e "$work/wide.psd" ] && fail "a picture too wide was written"

[ "$failures" -eq 0 ] || exit 1
