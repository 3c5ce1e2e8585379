#!/usr/bin/env bash
# Rebuilds tools/picturegen and redraws the program's pictures into resources/.
# The pictures are committed: run this after changing the generator, and commit its output.
#   --check     draw into a scratch folder and fail if resources/ differs from it
#   BUILD_DIR   build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target picturegen

# The generator needs a GUI application object for its font engine, but no display.
draw() { QT_QPA_PLATFORM=offscreen "$build_dir/tools/picturegen/picturegen" "$1"; }

if [ "${1:-}" = "--check" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    draw "$scratch"
    status=0
    while IFS= read -r -d '' drawn; do
        name=${drawn#"$scratch"/}
        if ! cmp -s "$drawn" "resources/$name"; then
            echo "resources/$name differs from what tools/picturegen draws" >&2
            status=1
        fi
    done < <(find "$scratch" -type f -print0)
    exit "$status"
fi

draw resources
git status --short resources
