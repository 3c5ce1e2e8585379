#!/usr/bin/env bash
# Applies .clang-format to every C++ source; with --check, only reports files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
if [ "${1:-}" = "--check" ]; then mode=(--dry-run -Werror); fi
git ls-files '*.cpp' '*.h' | xargs -r clang-format "${mode[@]}"
