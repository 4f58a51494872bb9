#!/usr/bin/env bash
# Checks the release files release.sh leaves in dist/: the checksums; what
# each ZIP holds (the stripped program, its README and licence with CR LF
# line ends); the Debian package's files, fields and lintian's verdict;
# and the packaged program itself, unpacked into a throwaway root (never
# the host's own system) and run through the whole scenario table under
# the scripted session library, as the build tree's program is.
#   release_test.sh DIST POSIX_BUILD_DIR
set -u
dist=$(cd "$1" && pwd) posix=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' "$here/../CMakeLists.txt")
. "$here/expect.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-release-XXXXXX")
trap 'rm -rf "$root"' EXIT

deb=rovandel_${version}_amd64.deb
expect "files" "SHA256SUMS rovandel-$version-win32.zip rovandel-$version-win64.zip $deb" \
  "$(ls "$dist" | LC_ALL=C sort | words)"
expect "checksums" "rovandel-$version-win32.zip: OK rovandel-$version-win64.zip: OK $deb: OK" \
  "$(cd "$dist" && sha256sum -c SHA256SUMS 2>&1 | LC_ALL=C sort | words)"

for arch in win32 win64; do
  zip=$dist/rovandel-$version-$arch.zip
  dir=$root/$arch
  mkdir -p "$dir" && unzip -q "$zip" -d "$dir"
  expect "$arch ZIP holds" "LICENSE.txt README.txt rovandel.exe" "$(ls "$dir" | words)"
  for text in LICENSE.txt README.txt; do
    # Every line feed follows a carriage return, and there are lines.
    expect "$arch $text line ends" "CR LF only" \
      "$( [ "$(grep -c $'\r$' "$dir/$text")" = "$(wc -l < "$dir/$text")" ] &&
        [ "$(wc -l < "$dir/$text")" -gt 10 ] && echo "CR LF only" || echo "bare line feeds")"
  done
  size=$(stat -c %s "$dir/rovandel.exe")
  expect "$arch rovandel.exe at most 24 KiB" yes "$([ "$size" -le 24576 ] && echo yes || echo "no, $size bytes")"
  tools=$([ $arch = win32 ] && echo i686 || echo x86_64)-w64-mingw32
  expect "$arch rovandel.exe stripped" "no symbols" \
    "$("$tools-objdump" -t "$dir/rovandel.exe" | grep -q '^\[' && echo symbols || echo "no symbols")"
done

package=$dist/$deb
expect "package files" "./usr/bin/rovandel ./usr/lib/rovandel/libkernel32.so ./usr/lib/rovandel/libwtsapi32.so ./usr/share/doc/rovandel/changelog.gz ./usr/share/doc/rovandel/copyright ./usr/share/man/man1/rovandel.1.gz" \
  "$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort | words)"
expect "package version" "$version" "$(dpkg-deb -f "$package" Version)"
expect "package dependencies" "libc6" "$(dpkg-deb -f "$package" Depends | sed 's/ (.*//')"
expect "package recommends" "libsystemd0" "$(dpkg-deb -f "$package" Recommends)"
expect "copyright in Debian's format" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/ License: Expat License: Expat" \
  "$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/rovandel/copyright |
    grep -E '^(Format|License):' | words)"
expect "lintian errors" "" \
  "$(TMPDIR=$root lintian --no-tag-display-limit "$package" 2>/dev/null | grep "^E:" | words)"

# The packaged program, unpacked; the scripted session library comes
# first in the search, the program's own kernel32 through its run path.
dpkg -x "$package" "$root/deb"
expect "unpacked program finds its own library" "$root/deb/usr/lib/rovandel/libkernel32.so" \
  "$(LD_LIBRARY_PATH="$posix/doubles" ldd "$root/deb/usr/bin/rovandel" |
    awk '/libkernel32/ {print $3}' | xargs realpath)"
if "$posix/bin/scenario_test" --gtest_brief=1 \
  ROVANDEL_EXE="$root/deb/usr/bin/rovandel" ROVANDEL_MISUSE="$posix/doubles/misuse_driver" \
  ROVANDEL_ENV="LD_LIBRARY_PATH=$posix/doubles" ROVANDEL_FIXTURES="$here/fixtures" \
  ROVANDEL_PLAIN_EXE="$root/deb/usr/bin/rovandel" > "$root/scenarios" 2>&1; then
  echo "ok   the packaged program passes every scenario"
else
  echo "FAIL the packaged program's scenarios:"
  cat "$root/scenarios"
  fail=1
fi
exit $fail
