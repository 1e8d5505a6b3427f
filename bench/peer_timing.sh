# Sourced by the *_peers.sh scripts: the velmora-cli under test, a scratch
# folder in memory, and timing in one run beside other programs.
# Usage in a script: source "$(dirname "$0")/peer_timing.sh" "$@"
set -euo pipefail
cli=$(cd "$(dirname "${1:?path to velmora-cli}")" && echo "$PWD/$(basename "$1")")
runs=${2:-5}
base=/dev/shm; [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/velmora-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Words put before every timed command (e.g. taskset to one processor).
timing_prefix=()

median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
# time_runs NAME COMMAND...: appends NAME's wall and processor milliseconds
# (user + system), one line per run; the processor time suffers less from
# other work on a shared machine.
time_runs() {
  local name=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$name.one" "${timing_prefix[@]}" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' "$name.one" >>"$name.times"
}
# figure NAME COLUMN: the median of one column of NAME's runs.
figure() { awk -v c="$2" '{ print $c }' "$1.times" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
