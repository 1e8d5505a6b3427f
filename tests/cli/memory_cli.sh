#!/bin/bash
# memory_cli.sh VELMORA_CLI WORKDIR: --memory-limit on any command.
set -uo pipefail
cli=${1:?path to velmora-cli}
work=${2:?scratch folder}
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { # run EXPECTED_STATUS COMMAND...
  local expected=$1; shift
  "$@" >"$work/out" 2>"$work/err"; local status=$?
  [ "$status" -eq "$expected" ] || { fail "$* exited $status, expected $expected"; cat "$work/err"; }
}
# A 1500 x 1000 picture takes about 6 MB: the default limit opens it, 4 MB does not.
run 0 "$cli" apply new:1500x1000:336699 "$work/big.png"
# info reads only the header of an opaque PNG; its statistics need the pixels.
run 0 "$cli" --memory-limit=4 info "$work/big.png"
run 0 "$cli" info --statistics "$work/big.png"
run 1 "$cli" --memory-limit=4 info --statistics "$work/big.png"
grep -q 'more than the memory limit of 4 MB' "$work/err" || fail "the refusal does not name the limit"
run 1 "$cli" convert "$work/big.png" "$work/big.jpg" --memory-limit=4
run 0 "$cli" convert "$work/big.png" "$work/big.jpg" --memory-limit=8
for bad in 0 -3 12x ''; do
  run 2 "$cli" --memory-limit="$bad" info "$work/big.png"
done
[ "$failures" -eq 0 ] && echo "memory_cli: all passed"
exit "$failures"
