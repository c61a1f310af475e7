#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a given time beyond its seed corpus, all targets at
# once, and fails when any of them finds an input that makes it fail. New inputs go to a scratch
# folder: the corpora in tests/fuzz/corpus stay as they are. A failing input is kept in
# fuzz-failures/ of the build folder, with the target's output, to run again by hand:
#     build-test/tests/fuzz/<target> build-test/fuzz-failures/<target>/crash-...
#
#     bash scripts/fuzz.sh SECONDS [BUILD_FOLDER]     (the build needs -DKST_FUZZ=ON)
#
# scripts/test.sh runs it for half a minute per target from a fixed seed (KST_FUZZ_SEED=1), so
# that the test run explores the same inputs each time on the same code; without KST_FUZZ_SEED
# (or with 0) each run starts from a random seed, as a long run should. For hours, give the seconds
# (14400 = 4 h).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: fuzz.sh SECONDS [BUILD_FOLDER]}"
build="${2:-build-test}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac

targets=()
for t in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$t" ] && [ -f "$t" ] && targets+=("$t")
done
if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz.sh: no fuzz target in $build/tests/fuzz (configure with -DKST_FUZZ=ON)" >&2
    exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

pids=()
for t in "${targets[@]}"; do
    name="$(basename "$t")"
    mkdir -p "$work/$name/new" "$work/$name/out"
    args=(-max_total_time="$seconds" -seed="${KST_FUZZ_SEED:-0}" -timeout=60 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1
          -artifact_prefix="$work/$name/out/")
    case "$name" in
        fuzz_json_readers) [ -f "$here/tests/fuzz/json.dict" ] && args+=(-dict="$here/tests/fuzz/json.dict") ;;
        fuzz_decoding_oracle) ;;
        *) [ -f "$here/tests/fuzz/riff.dict" ] && args+=(-dict="$here/tests/fuzz/riff.dict") ;;
    esac
    seeds=()
    [ -d "$here/tests/fuzz/corpus/$name" ] && seeds=("$here/tests/fuzz/corpus/$name")
    ( cd "$work/$name" && "$t" "${args[@]}" "$work/$name/new" "${seeds[@]}" >"$work/$name/log" 2>&1 ) &
    pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
    name="$(basename "${targets[$i]}")"
    if wait "${pids[$i]}"; then
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" | grep -o '[0-9]*$' || true)"
        echo "fuzz.sh: $name ran ${runs:-?} inputs in ${seconds} s, no failure"
    else
        failed=1
        keep="$build/fuzz-failures/$name"
        mkdir -p "$keep"
        cp "$work/$name/log" "$keep/log"
        cp "$work/$name/out/"* "$keep/" 2>/dev/null || true
        echo "fuzz.sh: $name FAILED; its input and output are in $keep" >&2
        tail -n 40 "$work/$name/log" >&2
    fi
done
exit "$failed"
