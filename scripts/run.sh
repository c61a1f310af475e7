#!/usr/bin/env bash
# Builds Kestrova (installing what is missing) and starts the application.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

build="${KST_RUN_BUILD_DIR:-build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKST_BUILD_TESTS=OFF -DKST_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$(nproc)"

app="$build/src/app/Kestrova"
if [ ! -x "$app" ]; then
    echo "Kestrova: the libraries are built; the application itself is not part of this build yet."
    exit 0
fi
exec "$app" "$@"
