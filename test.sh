#!/usr/bin/env bash
# Builds rovandel and runs every test.  Run as root, it first installs the
# Debian packages the build and the tests need.
set -euo pipefail
cd "$(dirname "$0")"

. tests/need-packages.sh
need_packages cmake make g++ libgtest-dev openssh-server openssh-client \
  g++-mingw-w64-x86-64 wine wine64 unzip \
  clang libclang-rt-14-dev clang-tidy cppcheck valgrind

jobs=$(nproc)
cmake --preset windows
cmake --build --preset windows -j "$jobs"
(cd build/windows && cpack -G ZIP >/dev/null)
unzip -l build/windows/rovandel-*-win64.zip
cmake --preset posix -DROVANDEL_WINDOWS_DIR="$PWD/build/windows"
cmake --build --preset posix -j "$jobs"
ctest --preset posix -j "$jobs"

# The POSIX suite again, built with AddressSanitizer and UBSan.
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

# The fuzz targets, each for a bounded time from the seeds in tests/fuzz.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j 2

bash tests/static-analysis.sh build/posix build/windows

# Not a test: instruction counts and the Windows executable's size.
if [ "$(id -u)" -eq 0 ]; then
  bash bench/run.sh build/posix build/windows
fi
