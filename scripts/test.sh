#!/usr/bin/env bash
# Builds Kestrova and runs every test: installs what is missing, builds the core and UI
# libraries and their tests under AddressSanitizer + UndefinedBehaviorSanitizer, and runs
# them with ctest (GUI tests under a virtual X display); then builds the thread tests alone
# under ThreadSanitizer and runs them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

jobs="$(nproc)"
build="${KST_TEST_BUILD_DIR:-build-test}"
tsan_build="${KST_TSAN_BUILD_DIR:-build-test-tsan}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKST_ASAN=ON
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Every test gets its own HOME and XDG folders; nothing reaches the real program folder.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

(
    cd "$build"
    xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest --output-on-failure --parallel "$jobs" --timeout 600
)

# ThreadSanitizer: only the worker-thread tests (label "threads"), in a core-only build
# (no user interface, so only the non-GUI JUCE modules are compiled).
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKST_TSAN=ON -DKST_GUI=OFF -DKST_BUILD_BENCHMARKS=OFF
cmake --build "$tsan_build" --parallel "$jobs" --target thread_tests
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
(
    cd "$tsan_build"
    ctest -L threads --output-on-failure --parallel "$jobs" --timeout 600
)
