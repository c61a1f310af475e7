#!/usr/bin/env bash
# Builds Kestrova and runs every test: installs what is missing, builds the core and UI
# libraries and their tests under AddressSanitizer + UndefinedBehaviorSanitizer, and runs
# them with ctest: the core and thread tests with no display at all, the GUI tests and the
# end-to-end runs of the built program (label "app") under a virtual X display. The thread tests
# are also built alone under ThreadSanitizer (in the background while the others run) and run
# last; the sources are checked against .clang-format along the way.
#
# Each test program runs in a few parts (label "shard"; see cmake/KstTests.cmake) rather
# than once per test; `ctest -R Suite.Test` in the build folder still runs a single test.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

jobs="$(nproc)"
build="${KST_TEST_BUILD_DIR:-build-test}"
tsan_build="${KST_TSAN_BUILD_DIR:-build-test-tsan}"

# A compiler cache: a later run on the same machine compiles only what changed. Paths below the
# checkout are hashed relative to it, so a clone in another folder finds the same entries.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrova-ccache}"
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
# Precompiled headers are cached too: they carry no time stamps (cmake/Toolchain.cmake) and their
# macros are part of the command line that ccache hashes anyway.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# The sanitizer builds use clang (installed by setup.sh): it compiles our tests in about two
# thirds of the time gcc takes, and its sanitizers check the same things. Each build precompiles
# the framework's headers once per target instead of parsing them in every file.
sanitizer_build=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKST_BUILD_BENCHMARKS=OFF -DKST_PCH=ON
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# The sanitizer builds build what the tests need: no benchmarks (a plain build with
# -DKST_BUILD_BENCHMARKS=ON has them; see the README).
# The libFuzzer targets are built here too: the core test run passes their seed corpora through
# them once (label "fuzz"), then each fuzzes for a short time; longer runs are a developer's
# command (README).
cmake -S . -B "$build" "${sanitizer_build[@]}" -DKST_ASAN=ON -DKST_FUZZ=ON
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Every test gets its own HOME and XDG folders; nothing reaches the real program folder.
scratch="$(mktemp -d)"
tsan_background=""
stop_tsan_background() {
    if [ -n "$tsan_background" ]; then
        kill -INT "$tsan_background" 2>/dev/null || true
        wait "$tsan_background" 2>/dev/null || true
        tsan_background=""
    fi
}
trap 'stop_tsan_background; rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# The ThreadSanitizer build (see the end) is configured now and built at the lowest priority
# while the tests below run, on the processor time they leave idle (the end-to-end runs wait on
# windows and files). Before its own tests it is stopped and finished at normal priority, which
# also shows any compile error in the log. The audition engine lives in the UI library, so this
# build includes it; it needs no display.
tsan_targets=(thread_tests audition_tests intake_thread_tests)
cmake -S . -B "$tsan_build" "${sanitizer_build[@]}" -DKST_TSAN=ON -DKST_GUI=ON
nice -n 19 ninja -C "$tsan_build" -j "$jobs" "${tsan_targets[@]}" >"$scratch/tsan-background.log" 2>&1 &
tsan_background=$!

ctest_args=(--output-on-failure --parallel "$jobs" --timeout 600)

# The core library and its tests need no display: DISPLAY is unset, so any attempt to open
# one fails (core_tests also checks that it links no X11, font or ALSA library).
(
    cd "$build"
    env -u DISPLAY ctest -L shard -LE '^(ui|app)$' "${ctest_args[@]}"
)

# Every fuzz target also runs for half a minute beyond its seeds, all at once (scripts/fuzz.sh;
# the README says how to run them for hours).
KST_FUZZ_SEED="${KST_FUZZ_SEED:-1}" bash scripts/fuzz.sh "${KST_FUZZ_SECONDS:-30}" "$build"

# Only the GUI tests and the end-to-end runs get a (virtual) X display. It does not reset when its
# last client goes (-noreset): the programs the tests start one after another always meet the
# same, ready server.
(
    cd "$build"
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
        ctest -L shard -L '^(ui|app)$' "${ctest_args[@]}"
)

# Formatting drift: every C++ source as .clang-format would write it. Checked here, reported
# at the end, so that a drift never hides a test result.
format_drift=""
format_unchecked=""
if command -v clang-format >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
    if ! clang-format --dry-run --Werror "${sources[@]}" 2>"$scratch/format.log"; then
        format_drift="$(grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$scratch/format.log" | cut -d: -f1 | sort -u)"
    else
        echo "test.sh: formatting matches .clang-format (${#sources[@]} files)"
    fi
else
    format_unchecked="clang-format is not installed (scripts/setup.sh installs it): the formatting could not be checked"
fi

# ThreadSanitizer: only the worker-thread tests (label "threads": the scheduler, the live meter,
# the decoder, the audition engine driven from a thread that stands in for the audio device, and
# the main component taking reports from many threads).
stop_tsan_background
cmake --build "$tsan_build" --parallel "$jobs" --target "${tsan_targets[@]}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
(
    cd "$tsan_build"
    env -u DISPLAY ctest -L shard -L '^threads$' "${ctest_args[@]}"
)

if [ -n "$format_unchecked" ]; then
    echo "test.sh: $format_unchecked" >&2
    exit 1
fi
if [ -n "$format_drift" ]; then
    echo "test.sh: these files differ from what clang-format makes of them (clang-format -i fixes them):" >&2
    echo "$format_drift" >&2
    exit 1
fi
