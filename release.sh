#!/usr/bin/env bash
# Builds every release file from the sources alone, each in a new build
# folder, into DIST (dist/ by default):
#   rovandel-VERSION-win64.zip, rovandel-VERSION-win32.zip  (Windows)
#   rovandel-VERSION-win64.msi, rovandel-VERSION-win32.msi  (Windows Installer)
#   rovandel_VERSION_amd64.deb, rovandel_VERSION_arm64.deb  (Debian)
#   rovandel-VERSION-1.x86_64.rpm, rovandel-VERSION-1.aarch64.rpm  (RPM)
#   rovandel-VERSION.tar.gz                                 (the sources)
#   SHA256SUMS                                              (over the nine)
# VERSION is the project's, from CMakeLists.txt.  The 64-bit ARM packages
# hold the program cross-built with Debian's aarch64 compiler.  The Linux
# programs are linked against Debian 11's C library (platform/posix/
# sysroot.sh, kept in ROVANDEL_SYSROOT_CACHE, /var/cache/rovandel-release
# by default), so that they run on glibc 2.28 and later.  Every file
# has the release's time, SOURCE_DATE_EPOCH (by default the last commit's),
# so that the same sources give the same bytes, every file of them: the
# same commit released in another folder, at another time, gives the same
# SHA256SUMS (a signature's timestamp from a server aside).
#
# Given a code-signing certificate, rovandel.exe (stripped first) and the
# MSIs are signed with Authenticode:
#   ROVANDEL_SIGN_PKCS12     the certificate and key, a PKCS#12 file
#   ROVANDEL_SIGN_PASSWORD   its password (handed on through a pipe)
#   ROVANDEL_SIGN_TIMESTAMP  optionally, a timestamp server's URL
#   ROVANDEL_REQUIRE_SIGNING=1  stop, rather than build unsigned files
# The Linux packages name ROVANDEL_MAINTAINER when given; ROVANDEL_HOMEPAGE,
# the project's web address when it has one, goes into the usage text, the
# Linux packages and the MSIs' support link.  A release that fails leaves
# no DIST.  The last line says whether the Windows files are signed.  Run
# as root, it first installs the Debian packages the builds need.
#   release.sh [DIST]
set -euo pipefail
cd "$(dirname "$0")"
# The files and folders made here, those the packages hold among them,
# have the usual modes whatever the caller's umask (002 would give the
# packages group-writable folders, and other bytes).
umask 022
dist=$(realpath -m "${1:-dist}")

. tests/harness/need-packages.sh
need_packages cmake make g++ g++-mingw-w64-x86-64 g++-mingw-w64-i686 dpkg-dev rpm \
  wixl msitools faketime osslsigncode python3 g++-aarch64-linux-gnu libc6-dev-arm64-cross mmdebstrap
# The older C library's roots the Linux programs are linked against, made
# once from Debian's archive and kept.
sysroots=${ROVANDEL_SYSROOT_CACHE:-/var/cache/rovandel-release}

fail() {
  echo "release: $*" >&2
  exit 1
}
# source_archive OUT.tar.gz: the project's files under rovandel-VERSION/,
# the same bytes from every clone: the names sorted, owned by 0:0, each
# with the release's time and the modes git keeps (644, or 755 for
# scripts), and a gzip header without name or time.  The files are the
# commit's (git's tracked files, as they are in the checkout); outside a
# clone, such as an unpacked source archive, every file but the build
# folders.
source_archive() {
  local tree=$work/source/rovandel-$version
  mkdir -p "$tree"
  if git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files -z --cached
  else
    find . \( -path ./build -o -path ./dist -o -path "./$(basename "$dist")" -o -name .git \) -prune \
      -o -type f -printf '%P\0'
  fi | (while IFS= read -r -d '' file; do
    [ -f "$file" ] && printf '%s\0' "$file"
  done) | xargs -0 cp --parents -t "$tree"
  LC_ALL=C tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode='u=rwX,go=rX' -C "$work/source" -cf - "rovandel-$version" |
    gzip -9n > "$1"
}

signing=no
if [ -n "${ROVANDEL_SIGN_PKCS12:-}" ]; then
  [ -r "$ROVANDEL_SIGN_PKCS12" ] || fail "cannot read the certificate $ROVANDEL_SIGN_PKCS12"
  [ -n "${ROVANDEL_SIGN_PASSWORD+set}" ] || fail "ROVANDEL_SIGN_PASSWORD is not set"
  signing=yes
elif [ "${ROVANDEL_REQUIRE_SIGNING:-}" = 1 ]; then
  fail "ROVANDEL_REQUIRE_SIGNING=1, but no certificate was given (ROVANDEL_SIGN_PKCS12)"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH

version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
jobs=$(nproc)
mkdir -p build
work=$(mktemp -d "$PWD/build/release.XXXXXX")
rm -rf "$dist"
# Whatever ends the run, the build folders go; a failed run leaves no DIST.
trap 'status=$?; rm -rf "$work"; [ $status -eq 0 ] || rm -rf "$dist"' EXIT
mkdir -p "$work/dist"

for arch in win64 win32; do
  preset=$([ $arch = win64 ] && echo windows || echo windows32)
  build=$work/$arch stage=$work/$arch/stage
  cmake --preset "$preset" -B "$build" -DROVANDEL_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" --prefix "$stage" --strip >/dev/null
  # Signed once stripped: stripping a signed executable breaks it.
  [ $signing = yes ] && bash platform/win32/sign.sh "$stage/rovandel.exe"
  /usr/bin/python3 platform/win32/zip.py "$work/dist/rovandel-$version-$arch.zip" "$stage" \
    rovandel.exe README.txt LICENSE.txt
  msi=$work/dist/rovandel-$version-$arch.msi
  bash platform/win32/msi.sh "$arch" "$version" "$stage" "$msi" >/dev/null
  [ $signing = yes ] && bash platform/win32/sign.sh "$msi"
done

# Each architecture's programs linked against Debian 11's C library, so
# that they need no newer one than glibc 2.28 has; a build for each kind
# of package, whose libraries' folder differs (an RPM's is %{_libdir}).
for preset in tool aarch64; do
  sysroot=$(bash platform/posix/sysroot.sh "$([ $preset = tool ] && echo amd64 || echo arm64)" "$sysroots")
  for kind in DEB RPM; do
    linux=$work/$preset-$kind
    cmake --preset $preset -B "$linux" --no-warn-unused-cli -DROVANDEL_TESTS=OFF \
      -DROVANDEL_PACKAGES=ON -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SYSROOT="$sysroot" \
      -DROVANDEL_LIBDIR="$([ $kind = DEB ] && echo lib || echo lib64)" >/dev/null
    cmake --build "$linux" -j "$jobs" >/dev/null
    (cd "$linux" && cpack -G $kind >/dev/null)
    cp "$linux"/rovandel[_-]*.[dr][ep][bm] "$work/dist/"
  done
done

source_archive "$work/dist/rovandel-$version.tar.gz"

(cd "$work/dist" && sha256sum -- *.zip *.msi *.deb *.rpm *.tar.gz > SHA256SUMS)
mv "$work/dist" "$dist"
ls -l "$dist"
if [ $signing = yes ]; then
  echo "signed: rovandel.exe and the MSIs, with $(basename "$ROVANDEL_SIGN_PKCS12")"
else
  echo "unsigned: no certificate was given (ROVANDEL_SIGN_PKCS12)"
fi
