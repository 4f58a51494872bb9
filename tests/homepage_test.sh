#!/usr/bin/env bash
# A release given the project's web address (ROVANDEL_HOMEPAGE) names it
# in the usage text's credits line, whole bytes otherwise the default
# text's, of every program (the Linux ones run, the 64-bit ARM one under
# qemu-user; the Windows ones read), in each Debian package's Homepage
# and copyright, each RPM's URL and each MSI's support and help links
# (ARPURLINFOABOUT, ARPHELPLINK); and the MSIs, whose content differs, get package
# codes of their own, not DIST's.
# Needs root (for the packaged programs' /usr laid over the machine's).
#   homepage_test.sh DIST POSIX_BUILD_DIR AARCH64_BUILD_DIR
set -u
dist=$(cd "$1" && pwd) posix=$(cd "$2" && pwd) aarch64=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' "$here/../CMakeLists.txt")
. "$here/harness/expect.sh"
[ "$(id -u)" = 0 ] || skip "needs root (the packaged programs' /usr laid over the machine's)"
work=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-homepage-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A name of the reserved .test domain: no one answers there.
url="https://rovandel.test/tool?from=usage&x=1"

if ! ROVANDEL_HOMEPAGE=$url bash "$here/../release.sh" "$work/dist" > "$work/release.log" 2>&1; then
  echo "FAIL the release given a homepage:"
  tail -n 20 "$work/release.log"
  exit 1
fi
given=$work/dist

# The usage text expected: the fixture's, the address after the country.
sed 's|^The ROVANDEL project, International\r$|The ROVANDEL project, International, '"${url//&/\\&}"'\r|' \
  "$here/fixtures/usage.txt" > "$work/usage.txt"
expect "the expected text differs in its credits line alone" \
  "< The ROVANDEL project, International > The ROVANDEL project, International, $url" \
  "$(diff "$here/fixtures/usage.txt" "$work/usage.txt" | grep '^[<>]' | tr -d '\r' | words)"

# usage NAME ROOT BUILD LAUNCHER...: the usage text of the program under
# ROOT, in a remote session of the scripted session library of BUILD,
# preloaded: the packaged program names its libraries by their whole
# paths, /usr/lib/rovandel/..., so ROOT's /usr is laid over the machine's
# (tests/harness/packaged-usr.sh).  Under an emulator, its loader reads the
# preload, not the emulator's.
usage() {
  local name=$1 root=$2 build=$3 status program=
  shift 3
  [ $# -gt 0 ] && program=QEMU_SET_ENV=
  bash "$here/harness/packaged-usr.sh" "$root" env "${program}LD_PRELOAD=$build/doubles/libwtsapi32.so" \
    WTS_TEST_STATION=name:RDP-Tcp#0 "$@" "$root/usr/bin/rovandel" /? > "$work/out" 2>&1
  status=$?
  expect "$name usage text, whole bytes, and status" "same 14" \
    "$(cmp -s "$work/out" "$work/usage.txt" && echo same || od -c "$work/out" | head -n 20) $status"
}

for arch in amd64 arm64; do
  package=$given/rovandel_${version}_$arch.deb
  dpkg -x "$package" "$work/deb-$arch"
  expect "$arch package homepage" "$url" "$(dpkg-deb -f "$package" Homepage)"
  expect "$arch copyright's source" "Source: $url" \
    "$(grep '^Source:' "$work/deb-$arch/usr/share/doc/rovandel/copyright")"
done
usage "amd64 program's" "$work/deb-amd64" "$posix"
usage "arm64 program's" "$work/deb-arm64" "$aarch64" qemu-aarch64 -L /usr/aarch64-linux-gnu

for arch in x86_64 aarch64; do
  expect "$arch RPM URL" "$url" "$(rpm -qp --qf '%{URL}' "$given/rovandel-$version-1.$arch.rpm" 2>/dev/null)"
done

for arch in win32 win64; do
  msi=$given/rovandel-$version-$arch.msi
  expect "$arch MSI support and help links" "ARPHELPLINK=$url ARPURLINFOABOUT=$url" \
    "$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 ~ /^ARP(URL|HELP)/ {print $1 "=" $2}' |
      LC_ALL=C sort | words)"
  expect "$arch MSI package code, not the default release's" 2 \
    "$(for m in "$msi" "$dist/rovandel-$version-$arch.msi"; do msiinfo suminfo "$m" | grep '^Revision'; done |
      sort -u | wc -l)"
  mkdir -p "$work/$arch" && unzip -q "$given/rovandel-$version-$arch.zip" -d "$work/$arch"
  expect "$arch rovandel.exe credits line" "The ROVANDEL project, International, $url" \
    "$(strings "$work/$arch/rovandel.exe" | grep '^The ROVANDEL project, ')"
done
exit $fail
