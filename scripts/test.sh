#!/usr/bin/env bash
# Installs what the build and the tests need, builds Kur and runs every test.
#   BUILD_DIR     build folder (default: build)
#   KUR_WERROR    ON to treat warnings as errors
#   KUR_SANITIZE  ON to build with AddressSanitizer and UndefinedBehaviorSanitizer
# Arguments go to ctest: `test.sh -LE e2e` runs all but the end-to-end scenarios.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

# Where the release's archive lacked a package (KUR_SKIP_MISSING_PACKAGES=1), the tests
# that need it are registered as disabled, and ctest names them.
missing_packages=$(bash scripts/install-deps.sh --missing test | paste -sd ';' -)

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_TESTS=ON \
    -DKUR_MISSING_PACKAGES="$missing_packages" \
    -DKUR_WERROR="${KUR_WERROR:-OFF}" \
    -DKUR_SANITIZE="${KUR_SANITIZE:-OFF}"
cmake --build "$build_dir" -j"$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "$@"
