#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into their own build folder, then runs each target for the given
# time, all at once. New inputs go to <build>/fuzz-work/<target>/corpus; an input that crashes,
# hangs or runs out of memory is written to <build>/fuzz-work/<target>/findings: copy it into
# tests/fuzz/<target>/crashes so that every normal test run replays it from then on.
#
# Usage: scripts/fuzz.sh [seconds per target (default 60)] [target ...]
# Environment: FUZZ_BUILD_DIR (default build-fuzz), JOBS (build jobs, default 4),
# FUZZ_KEEP_GOING=1 (search on past a finding, in libFuzzer's fork mode, for the whole time).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(rack_state effect_state preset_file json_reply picture_file impulse_file archive)
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${JOBS:-4}"

# clang and its runtimes (libFuzzer among them) are needed here only, not by the normal build.
if ! command -v clang++-14 >/dev/null 2>&1 || [ ! -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ] \
   && ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-14 libclang-rt-14-dev
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DBRIMVALE_FUZZ=ON -DBRIMVALE_BUILD_TESTS=OFF -DBRIMVALE_BUILD_BENCH=OFF
exes=()
for t in "${targets[@]}"; do exes+=("brimvale_fuzz_$t"); done
cmake --build "$build" -j "$jobs" --target "${exes[@]}"

# Leaks are not findings here: the targets keep their effects for the life of the process.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:handle_segv=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/support/ubsan.supp"

extra=()
[ "${FUZZ_KEEP_GOING:-0}" = 1 ] && extra=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)

# Only what this search finds is counted; inputs an earlier search left in findings/ stay there.
started="$(mktemp)"
trap 'rm -f "$started"' EXIT

pids=()
for t in "${targets[@]}"; do
    work="$build/fuzz-work/$t"
    mkdir -p "$work/corpus" "$work/findings"
    # Seeds: the committed corpus, every committed crash input and whatever the tests wrote.
    seeds=("$here/tests/fuzz/$t/corpus" "$here/tests/fuzz/$t/crashes")
    for made in "$here/build/test-output/fuzz-seeds/$t"; do
        [ -d "$made" ] && seeds+=("$made")
    done
    echo "== $t: ${seconds}s"
    (cd "$work" && "$build/tests/fuzz/brimvale_fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/findings/" "${extra[@]}" \
        "$work/corpus" "${seeds[@]}" > "$work/log.txt" 2>&1) &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    work="$build/fuzz-work/$t"
    wait "${pids[$i]}" || true
    findings=$(find "$work/findings" -type f -newer "$started" | wc -l)
    if [ "$findings" -eq 0 ]; then result="no finding"; else result="$findings FINDING(S) (see $work/findings, $work/log.txt)"; status=1; fi
    # (The fork mode's log has no final statistics: its last progress line counts instead.)
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' | tail -n 1 || true)
    [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$work/log.txt" | tr -d '#' | tail -n 1 || true)
    echo "$t: ${runs:-?} executions, $result"
done
exit $status
