#!/usr/bin/env bash
# Installs what the build needs, builds Kur's Debian package and, with --install, installs it
# with apt-get. As root it runs apt-get itself, as another user through sudo.
#   package.sh [--install]
#   BUILD_DIR  build folder (default: build-package); the package is BUILD_DIR/kur_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
case "${1:-}" in
  "") ;;
  --install) install=1 ;;
  *) echo "usage: package.sh [--install]" >&2; exit 2 ;;
esac

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

bash scripts/install-deps.sh run
# What the package's dependency look-up uses (dpkg-shlibdeps, and file to find the programs).
for p in dpkg-dev file; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    "${apt[@]}" install -y -qq --no-install-recommends dpkg-dev file
    break
  fi
done

build_dir=${BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_TESTS=OFF
cmake --build "$build_dir" -j"$(nproc)"
rm -f "$build_dir"/kur_*.deb
(cd "$build_dir" && cpack -G DEB)
deb=$(find "$build_dir" -maxdepth 1 -name 'kur_*.deb' | head -n1)
echo "package.sh: $deb"
if [ "$install" = 1 ]; then
  # apt-get takes a local package by a path with a slash in it.
  "${apt[@]}" install -y "$(realpath "$deb")"
fi
