#!/usr/bin/env bash
# Runs the host-conformance test that processes every rate and block size through the built
# LV2 and VST3 plug-ins the given number of times in a row (default 100), each run in a fresh
# process, the two formats side by side, and prints how many runs of each passed. Logs of the
# runs that failed are kept in <build>/host-repeat/. Not part of CI: it takes a while.
#
# Usage: scripts/repeat-host-test.sh [runs]      (needs a normal build, see scripts/build.sh)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-100}"
build="${BUILD_DIR:-$here/build}"
exe="$build/tests/host/brimvale_tests_host"
[ -x "$exe" ] || { echo "no $exe: build first (scripts/build.sh)" >&2; exit 2; }
logs="$build/host-repeat"
mkdir -p "$logs"

repeat()
{
    local format="$1" passed=0 n
    for ((n = 1; n <= runs; n++)); do
        if (cd "$build" && timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" \
                --gtest_filter="Formats/HostConformance.ProcessesEveryRateAndBlockSizeCleanlyWithoutAllocating/$format") \
                > "$logs/$format-$n.log" 2>&1; then
            passed=$((passed + 1))
            rm -f "$logs/$format-$n.log"
        else
            echo "$format run $n failed (exit $?): $logs/$format-$n.log" >&2
        fi
    done
    echo "$format: $passed of $runs runs passed" > "$logs/$format-summary.txt"
}

repeat LV2 &
lv2=$!
repeat VST3 &
vst3=$!
wait "$lv2" "$vst3"

cat "$logs/LV2-summary.txt" "$logs/VST3-summary.txt"
grep -q "$runs of $runs" "$logs/LV2-summary.txt" && grep -q "$runs of $runs" "$logs/VST3-summary.txt"
