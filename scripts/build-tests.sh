#!/usr/bin/env bash
# Installs what the build and the tests need and builds Kur with its tests.
#   build-tests.sh BUILD_DIR
#   KUR_WERROR, KUR_SANITIZE  ON for warnings as errors, or the sanitizers' build
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1

bash scripts/install-deps.sh test

# Where the release's archive lacked a package (KUR_SKIP_MISSING_PACKAGES=1), the tests
# that need it are registered as disabled, and ctest names them.
missing_packages=$(bash scripts/install-deps.sh --missing test | paste -sd ';' -)

cmake -S . -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_TESTS=ON \
    -DKUR_MISSING_PACKAGES="$missing_packages" \
    -DKUR_WERROR="${KUR_WERROR:-OFF}" \
    -DKUR_SANITIZE="${KUR_SANITIZE:-OFF}"
cmake --build "$build_dir" -j"$(nproc)"
