#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs all tests: the normal build first, then
# the test suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# audio-thread and stress suites (label "tsan") under ThreadSanitizer. Each pass prints its time
# and its ten slowest tests.
# Pass --no-sanitize to skip the two sanitizer passes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=1
[ "${1:-}" = "--no-sanitize" ] && sanitize=0

"$here/scripts/setup.sh"
jobs="${JOBS:-$(nproc)}"
build="${BUILD_DIR:-$here/build}"

# Runs a pass and prints how long it took (build and tests together).
timed() {
    local name="$1"; shift
    local start=$SECONDS
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

# Runs ctest in a build folder (further arguments go to ctest) under a virtual display, then
# prints the ten slowest tests, whether or not all passed; returns ctest's result.
run_tests() {
    local dir="$1"; shift
    local junit="$dir/test-times.xml"
    local rc=0
    rm -f "$junit"
    (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" --output-junit "$junit" "$@") || rc=$?
    python3 "$here/scripts/slowest-tests.py" "$junit" 10 || true
    return "$rc"
}

normal_pass() {
    "$here/scripts/build.sh"
    echo "== Tests"
    run_tests "$build" --timeout 600
}

# The sanitizer builds keep line tables only: their reports still name every file and line, and
# their test programs take a fraction of the disk and of the link time that full debug
# information gives them.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

asan_pass() {
    local asan="${build}-asan"
    cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMVALE_SANITIZE=ON -DBRIMVALE_BUILD_BENCH=OFF "${sanitizer_flags[@]}"
    cmake --build "$asan" -j "$jobs" --target brimvale_tests
    echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    # The crash handler under test installs its own signal handlers: ASan leaves SIGSEGV to it.
    (
        export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_init_order=1:handle_segv=0"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/support/ubsan.supp"
        run_tests "$asan" --timeout 900 -LE no_sanitizer
    )
}

tsan_pass() {
    local tsan="${build}-tsan"
    cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMVALE_TSAN=ON -DBRIMVALE_BUILD_BENCH=OFF "${sanitizer_flags[@]}"
    cmake --build "$tsan" -j "$jobs" --target brimvale_tsan_tests
    echo "== Audio-thread and stress tests under ThreadSanitizer"
    # Any race reported in project code fails the test; tsan.supp names only races inside JUCE
    # or system libraries, each with its reason.
    (
        export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/support/tsan.supp"
        run_tests "$tsan" --timeout 900 -L tsan
    )
}

timed "Normal build and tests" normal_pass

if [ "$sanitize" -eq 1 ]; then
    timed "AddressSanitizer and UndefinedBehaviorSanitizer pass" asan_pass
    timed "ThreadSanitizer pass" tsan_pass
fi
