#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs all tests: the normal build first,
# then the test suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Pass --no-sanitize to skip the second pass.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=1
[ "${1:-}" = "--no-sanitize" ] && sanitize=0

"$here/scripts/setup.sh"
jobs="${JOBS:-$(nproc)}"
build="${BUILD_DIR:-$here/build}"

"$here/scripts/build.sh"
echo "== Tests"
(cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" --timeout 600)

if [ "$sanitize" -eq 1 ]; then
    asan="${build}-asan"
    cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMVALE_SANITIZE=ON -DBRIMVALE_BUILD_BENCH=OFF
    cmake --build "$asan" -j "$jobs" --target brimvale_tests
    echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    # The crash handler under test installs its own signal handlers: ASan leaves SIGSEGV to it.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_init_order=1:handle_segv=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/support/ubsan.supp"
    (cd "$asan" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" --timeout 900 -LE no_sanitizer)
fi
