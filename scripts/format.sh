#!/usr/bin/env bash
# Applies .clang-format to every C++ source; with --check, only reports files that differ.
# The sources are the files git tracks, or, in a copy without git, every .cpp and .h outside
# the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
if [ "${1:-}" = "--check" ]; then mode=(--dry-run -Werror); fi
sources() {
    if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z '*.cpp' '*.h'
    else
        find . \( -path './build*' -o -path ./.git -o -path ./.cache \) -prune \
            -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0
    fi
}
sources | xargs -0 -r clang-format "${mode[@]}"
