#!/usr/bin/env bash
# Builds rovandel (Linux, and Windows 64-bit and 32-bit) and runs every
# test, stage by stage; ends with a summary of the stages and one line,
# PASS or FAIL, which the exit status matches.  Each stage's output goes
# to build/logs/STAGE.log, and is shown when the stage fails.  Run as root,
# it first installs the Debian packages the builds and the tests need.
set -uo pipefail
cd "$(dirname "$0")"

# The suite checks the default build and release (a release given a
# homepage is a test of its own): the caller's settings do not reach it.
unset ROVANDEL_HOMEPAGE ROVANDEL_MAINTAINER

. tests/harness/need-packages.sh
need_architecture i386 || exit 1
need_packages cmake make g++ libgtest-dev g++-mingw-w64-x86-64 g++-mingw-w64-i686 \
  wine wine64 wine32:i386 unzip python3 python3-pefile \
  openssh-server openssh-client dropbear-bin tmux screen mosh inetutils-telnetd \
  inetutils-telnet util-linux libsystemd0 strace xvfb xauth xterm \
  mmdebstrap systemd-container freerdp2-x11 tigervnc-viewer tigervnc-tools iproute2 procps \
  clang libclang-rt-14-dev clang-tidy cppcheck valgrind time dpkg-dev lintian \
  rpm rpmlint wixl msitools osslsigncode openssl \
  g++-aarch64-linux-gnu libc6-dev-arm64-cross googletest qemu-user faketime || exit 1

jobs=$(nproc)
logs=build/logs
mkdir -p "$logs"
names=() results=()

# stage NAME COMMAND...: runs COMMAND, its output in the stage's log.
stage() {
  local name=$1 log start status
  shift
  log=$logs/$(echo "$name" | tr ' ,' '__').log
  start=$SECONDS
  printf '%-22s ' "$name"
  "$@" > "$log" 2>&1
  status=$?
  names+=("$name")
  if [ $status -eq 0 ]; then
    results+=(passed)
    echo "passed ($((SECONDS - start)) s)"
  else
    results+=(FAILED)
    echo "FAILED ($((SECONDS - start)) s); the end of $log:"
    tail -n 40 "$log" | sed 's/^/    /'
  fi
}

build() {
  local preset
  for preset in windows windows32; do
    cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" || return 1
  done
  cmake --preset posix -DROVANDEL_WINDOWS_DIR="$PWD/build/windows" \
    -DROVANDEL_WINDOWS32_DIR="$PWD/build/windows32" &&
    cmake --build --preset posix -j "$jobs"
}
sanitizers() {
  cmake --preset sanitize && cmake --build --preset sanitize -j "$jobs" &&
    ctest --preset sanitize -j "$jobs"
}
# The POSIX build for 64-bit ARM, its unit and scenario tests run under
# qemu-user; the test preset leaves out the tests that need this machine's
# own logins, containers and logind, and the one the emulator cannot serve.
aarch64() {
  cmake --preset aarch64 && cmake --build --preset aarch64 -j "$jobs" &&
    ctest --preset aarch64 -j "$jobs"
}
fuzzing() {
  cmake --preset fuzz && cmake --build --preset fuzz -j "$jobs" && ctest --preset fuzz -j 2
}
# The release files, and the checks of them: their contents (the 64-bit
# ARM programs' scenarios with the aarch64 stage's build), the MSIs under
# Wine, a release given a homepage, a signed release, and the same bytes
# built elsewhere.
release() {
  local status=0
  bash release.sh || return 1
  bash tests/release_test.sh dist build/posix build/aarch64 || status=1
  bash tests/homepage_test.sh dist build/posix build/aarch64 || status=1
  bash tests/msi_test.sh dist build/windows build/windows32 || status=1
  bash tests/signing_test.sh build/windows build/windows32 build/posix || status=1
  bash tests/reproducible_test.sh dist || status=1
  return $status
}

stage "build" build
stage "Linux suite" ctest --preset posix -j "$jobs" -E '^wine'
stage "Wine, 64-bit" ctest --preset posix -j "$jobs" -R '^wine\.'
stage "Wine, 32-bit" ctest --preset posix -j "$jobs" -R '^wine32\.'
stage "aarch64, qemu-user" aarch64
stage "sanitizers" sanitizers
stage "fuzzing" fuzzing
stage "static analysis" bash tests/static-analysis.sh build/posix build/windows build/windows32
stage "release files" release

verdict=PASS
for result in "${results[@]}"; do
  [ "$result" = passed ] || verdict=FAIL
done

# Not a test: instruction counts and the Windows executables' sizes, with
# the goals each meets or misses.
bench=
if [ "$(id -u)" -eq 0 ]; then
  echo
  if bash bench/run.sh build/posix build/windows build/windows32 > "$logs/benchmark.log" 2>&1; then
    grep -E '^goal ' "$logs/benchmark.log"
    bench="ran, $(grep -c '^goal missed' "$logs/benchmark.log") goals missed (see $logs/benchmark.log)"
  else
    bench="did not run (see $logs/benchmark.log)"
  fi
fi

echo
echo "Summary:"
for i in "${!names[@]}"; do
  printf '  %-20s %s\n' "${names[$i]}" "${results[$i]}"
done
[ -n "$bench" ] && printf '  %-20s %s\n' "benchmark" "$bench"
echo "$verdict"
[ "$verdict" = PASS ]
