#!/usr/bin/env bash
# Builds Kestrova (installing what is missing) and starts the application.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

build="${KST_RUN_BUILD_DIR:-build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKST_BUILD_TESTS=OFF -DKST_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$(nproc)" --target Kestrova

exec "$build/src/app/Kestrova" "$@"
