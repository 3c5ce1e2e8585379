#!/usr/bin/env bash
# Installs what Kur needs, builds it and starts it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_TESTS=OFF
cmake --build "$build_dir" -j"$(nproc)" --target kur
exec "$build_dir/src/kur"
