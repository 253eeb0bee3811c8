#!/usr/bin/env bash
# Runs the test command (scripts/test.sh, or the command after --) while stress-ng keeps twice
# as many CPU workers busy as this process may use cores, to show the suite passes on a loaded
# machine. --runs N repeats it N times in a row, stopping at the first failure.
#
#   ./scripts/test-under-load.sh                       # all three passes once
#   ./scripts/test-under-load.sh --runs 3              # all three passes, three times in a row
#   ./scripts/test-under-load.sh -- ./scripts/test.sh --no-sanitize
#   taskset -c 0-3 ./scripts/test-under-load.sh -- ctest --test-dir build -j4 -R ui\\.
#
# The load follows the cores this process may run on (nproc honours taskset), so confining it
# with taskset loads those cores only and leaves the rest of a shared machine alone.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

runs=1
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "usage: $0 [--runs N] [-- command...]" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || set -- "$here/scripts/test.sh"

"$here/scripts/setup.sh"

workers=$((2 * $(nproc)))
stress-ng --cpu "$workers" --timeout 0 --quiet &
load_pid=$!
stop_load() { kill "$load_pid" 2>/dev/null || true; wait "$load_pid" 2>/dev/null || true; }
trap stop_load EXIT
echo "== Load: $workers CPU workers (stress-ng, pid $load_pid)"

for run in $(seq 1 "$runs"); do
    start=$SECONDS
    echo "== Run $run of $runs under load: $*"
    "$@"
    echo "== Run $run of $runs passed: $((SECONDS - start)) s"
done
