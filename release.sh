#!/usr/bin/env bash
# Builds every release file from the sources alone, each in a new build
# folder, into dist/:
#   rovandel-VERSION-win64.zip, rovandel-VERSION-win32.zip  (Windows)
#   rovandel_VERSION_amd64.deb                              (Debian)
#   SHA256SUMS                                              (over the three)
# VERSION is the project's, from CMakeLists.txt.  Run as root, it first
# installs the Debian packages the builds need.
set -euo pipefail
cd "$(dirname "$0")"

. tests/need-packages.sh
need_packages cmake make g++ g++-mingw-w64-x86-64 g++-mingw-w64-i686 dpkg-dev

jobs=$(nproc)
work=build/release
rm -rf "$work" dist
mkdir -p dist

for preset in windows windows32; do
  cmake --preset "$preset" -B "$work/$preset" -DROVANDEL_TESTS=OFF >/dev/null
  cmake --build "$work/$preset" -j "$jobs" >/dev/null
  (cd "$work/$preset" && cpack -G ZIP >/dev/null)
  cp "$work/$preset"/rovandel-*.zip dist/
done

cmake --preset tool -B "$work/deb" -DROVANDEL_DEB=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$work/deb" -j "$jobs" >/dev/null
(cd "$work/deb" && cpack -G DEB >/dev/null)
cp "$work"/deb/rovandel_*.deb dist/

(cd dist && sha256sum -- *.zip *.deb > SHA256SUMS)
ls -l dist
