#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in a build folder of their own and runs each for a bounded time, starting from its seed
# corpus in fuzz/corpus/. Fails on any finding: crash, sanitizer report, violated property,
# leak, an input that takes too long, or memory past the limits.
#   FUZZ_SECONDS  seconds per target (default 60)
#   BUILD_DIR     build folder (default build-fuzz)
#   JOBS          parallel build jobs (default: all cores)
# A finding is written to BUILD_DIR/fuzz-runs/<target>/artifacts/; turn it into a test
# case of the ordinary suites, and add it to the target's corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

build_dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_extract_rates fuzz_http_response fuzz_tls_handshake fuzz_fetch_frame)

# A finding's stack is symbolised by the llvm-symbolizer of the compiler's own version
# (llvm-N's folder holds both), or else the one on PATH.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
    symbolizer="$(dirname "$(readlink -f "$(command -v clang)")")/llvm-symbolizer"
    [ -x "$symbolizer" ] || symbolizer=$(command -v llvm-symbolizer || true)
    if [ -z "$symbolizer" ]; then
        echo "fuzz: llvm-symbolizer is missing; scripts/install-deps.sh test installs it (llvm)" >&2
        exit 1
    fi
    export ASAN_SYMBOLIZER_PATH=$symbolizer
fi
echo "fuzz: symbolizer $ASAN_SYMBOLIZER_PATH"

cmake -S . -B "$build_dir" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKUR_FUZZ=ON -DKUR_WERROR=ON
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

for target in "${targets[@]}"; do
    run="$build_dir/fuzz-runs/$target"
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/artifacts"
    echo "== $target: $seconds s"
    # New inputs go to the run's own corpus; the committed seeds are only read.
    #   -timeout: one input taking this long is a hang.
    #   -rss_limit_mb, -malloc_limit_mb: the whole process, and any one allocation; the
    #   inputs are at most -max_len bytes, so nothing needs more than a few MiB.
    "$build_dir/fuzz/$target" \
        -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -rss_limit_mb=1024 -malloc_limit_mb=64 \
        -artifact_prefix="$run/artifacts/" -print_final_stats=1 \
        "$run/corpus" "fuzz/corpus/$target"
done
