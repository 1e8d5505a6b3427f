#!/bin/bash
# startup.sh VELMORA [RUNS]: run under xvfb-run. Times the editor from launch to
# its main window on screen, and to the first view of a 12-megapixel JPEG given
# on the command line; reports the medians in milliseconds and the memory the
# idle editor holds.
set -euo pipefail
program=$(cd "$(dirname "${1:?path to velmora}")" && echo "$PWD/$(basename "$1")")
runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 4000x3000 plasma:fractal -quality 90 "$work/photo.jpg"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
# launch TITLE ARGS...: milliseconds until a window named TITLE shows; leaves
# the editor's process id in $pid.
launch() {
  local title=$1; shift
  local home; home=$(mktemp -d "$work/home.XXXXXX"); chmod 700 "$home"
  local start; start=$(now_ms)
  VELMORA_HOME=$home XDG_RUNTIME_DIR=$home "$program" "$@" >/dev/null 2>&1 & pid=$!
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do sleep 0.002; done
  echo $(($(now_ms) - start))
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

for _ in $(seq "$runs"); do
  launch '^Quorantel Velmora$' >>"$work/start"; stop
  launch 'photo' "$work/photo.jpg" >>"$work/open"; stop
done
launch '^Quorantel Velmora$' >/dev/null
sleep 1
idle_kb=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
stop

echo "start-up to the main window: $(median <"$work/start") ms (median of $runs)"
echo "start-up with a 12 MP JPEG to its first view: $(median <"$work/open") ms (median of $runs)"
echo "idle memory: $((idle_kb / 1024)) MB"
