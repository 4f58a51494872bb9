#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over src/ and platform/,
# for the POSIX build and the Windows builds.  Needs the build folders
# configured (they export their compile commands).  Exits non-zero on any
# finding.
#   static-analysis.sh [POSIX_BUILD_DIR [WINDOWS_BUILD_DIR [WINDOWS32_BUILD_DIR]]]
set -u
cd "$(dirname "$0")/.."
posix=${1:-build/posix}
windows=${2:-build/windows}
windows32=${3:-build/windows32}
fail=0

run() { # what, command...
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "ok   $what"
  else
    echo "FAIL $what"
    printf '%s\n' "$out" | grep -vE '^[0-9]+ warnings? generated|^Suppressed|^Use -header-filter'
    fail=1
  fi
}

run "clang-tidy, POSIX" clang-tidy --quiet -p "$posix" src/*.cpp platform/posix/*.cpp
run "clang-tidy, Windows" clang-tidy --quiet -p "$windows" \
  --extra-arg=--target=x86_64-w64-mingw32 src/*.cpp
run "clang-tidy, Windows 32-bit" clang-tidy --quiet -p "$windows32" \
  --extra-arg=--target=i686-w64-mingw32 src/*.cpp

# The code is C-like by design: C-style casts are its idiom.
cppcheck_args=(--enable=warning,style,performance,portability --inline-suppr
  --suppress=cstyleCast --suppress=missingIncludeSystem --std=c++17 --quiet --error-exitcode=1)
run "cppcheck, POSIX" cppcheck "${cppcheck_args[@]}" -I platform/posix -I src src platform/posix
run "cppcheck, Windows" cppcheck "${cppcheck_args[@]}" -D_WIN32 -I platform/win32 -I src src
exit $fail
