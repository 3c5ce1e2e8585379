#!/usr/bin/env bash
# Takes PNGs of Kur's window, frame included, on a private Xvfb desktop, showing rates
# that the scripted bank server serves (no network needed): one at 96 dpi and one at
# 192 dpi. For the README.
#
#   tests/e2e/screenshot.sh [OUT.png [OUT-192DPI.png]]
#               defaults: docs/screenshot.png and docs/screenshot-192dpi.png, the README's
#   BUILD_DIR   build folder to build the end-to-end program in (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${BUILD_DIR:-build}
png=$(realpath -m "${1:-docs/screenshot.png}")
png_192=$(realpath -m "${2:-docs/screenshot-192dpi.png}")
mkdir -p "$(dirname "$png")" "$(dirname "$png_192")"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" -j"$(nproc)" --target kur_e2e

# Written by tests/e2e/CMakeLists.txt: where the program is and which port it fetches from.
settings="$build_dir/tests/e2e/e2e-settings.sh"
if [ ! -f "$settings" ]; then
    echo "screenshot: $settings is missing; the end-to-end tools were not found at configure time" >&2
    exit 2
fi
# shellcheck source=/dev/null
source "$settings"

bash tests/e2e/run-e2e.sh --timeout 120 -- \
    /usr/bin/python3 tests/e2e/scenarios.py --kur "$KUR_E2E" --port "$KUR_E2E_PORT" screenshot --png "$png"
# At 192 dpi the window at x 814 is 387 pixels wide and more: a screen wide enough to show it.
E2E_SCREEN=1920x1200x24 exec bash tests/e2e/run-e2e.sh --timeout 120 -- \
    /usr/bin/python3 tests/e2e/scenarios.py --kur "$KUR_E2E" --port "$KUR_E2E_PORT" screenshot \
    --png "$png_192" --dpi 192
