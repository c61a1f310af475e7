#!/usr/bin/env bash
# Builds Kestrova (installing what is missing) and starts the application. The program starts in
# the caller's folder, so relative paths given to it (`scripts/run.sh album`) mean what they mean
# there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build="${KST_RUN_BUILD_DIR:-build-release}"
case "$build" in
    /*) ;;
    *) build="$here/$build" ;;
esac

# The set-up and the build run in the source folder, in a subshell of their own.
(
    cd "$here"
    bash scripts/setup.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKST_BUILD_TESTS=OFF -DKST_BUILD_BENCHMARKS=OFF
    cmake --build "$build" --parallel "$(nproc)" --target Kestrova
)

exec "$build/src/app/Kestrova" "$@"
