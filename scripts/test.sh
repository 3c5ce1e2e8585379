#!/usr/bin/env bash
# Installs what the build and the tests need, builds Kur and runs every test.
#   BUILD_DIR     build folder (default: build)
#   KUR_WERROR    ON to treat warnings as errors
#   KUR_SANITIZE  ON to build with AddressSanitizer and UndefinedBehaviorSanitizer
#   KUR_PACKAGE_TEST  1 to run the package test too (as root: it installs and purges the package)
# Arguments go to ctest: `test.sh -LE e2e` runs all but the end-to-end scenarios.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
bash scripts/build-tests.sh "$build_dir"
status=0
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "$@" | tee "$build_dir/ctest-summary.txt" ||
    status=${PIPESTATUS[0]}

# ctest marks a skipped test "***Skipped" and keeps its reason in its log: say it here. A test
# skips by saying why on its output and exiting 77 (the package test unless KUR_PACKAGE_TEST=1,
# say, since it installs a package on this machine).
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$build_dir/ctest-summary.txt" |
    while IFS= read -r name; do
        reason=$(awk -v name="$name" '
            $0 ~ "^[0-9]+/[0-9]+ Test: " && $3 == name { found = 1; next }
            found && /^<end of output>$/ { exit }
            found && seen { print }
            found && /^-+$/ { seen = 1 }' "$build_dir/Testing/Temporary/LastTest.log" | tail -n 3)
        echo "skipped: $name: ${reason:-(it gave no reason)}"
    done
exit "$status"
