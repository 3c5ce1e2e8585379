# shellcheck shell=bash
# Sourced by the benchmarks that read private dirty memory. A program built moments ago still
# has pages in the page cache that are not yet written to disk, and smaps counts them as the
# private dirty memory of the process that maps them (some 350 KB for kur, until the kernel
# writes them out minutes later); an installed program's are clean.
# write_out BUILD_DIR...: writes the programs the benchmarks start out to disk.
write_out() {
    local build file
    for build in "$@"; do
        for file in src/kur src/kur-fetch bench/tls/kur bench/tls/kur-fetch bench/minimal_qt \
            bench/resident_qt tests/package/kur_map_probe; do
            if [ -f "$build/$file" ]; then
                sync -- "$build/$file"
            fi
        done
    done
}
