#!/usr/bin/env bash
# Checks the release files release.sh leaves in dist/: the checksums; what
# each ZIP holds (the stripped program, its README and licence with CR LF
# line ends); each MSI's tables; the Debian package's files, fields and
# lintian's verdict; the RPM's files, dependencies and rpmlint's verdict;
# that no file names an invented address; and the packaged program
# itself, unpacked from the Debian package and installed from the RPM
# into throwaway roots (never the host's own system), run through the
# whole scenario table under the scripted session library, as the build
# tree's program is.
#   release_test.sh DIST POSIX_BUILD_DIR
set -u
dist=$(cd "$1" && pwd) posix=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' "$here/../CMakeLists.txt")
. "$here/harness/expect.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-release-XXXXXX")
trap 'rm -rf "$root"' EXIT

deb=rovandel_${version}_amd64.deb
rpm=rovandel-$version-1.x86_64.rpm
expect "files" "SHA256SUMS $rpm rovandel-$version-win32.msi rovandel-$version-win32.zip rovandel-$version-win64.msi rovandel-$version-win64.zip $deb" \
  "$(ls "$dist" | LC_ALL=C sort | words)"
expect "checksums" "$rpm: OK rovandel-$version-win32.msi: OK rovandel-$version-win32.zip: OK rovandel-$version-win64.msi: OK rovandel-$version-win64.zip: OK $deb: OK" \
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

# msi_rows MSI TABLE: the table's rows, tab-separated, without its heading.
msi_rows() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r' | LC_ALL=C sort; }
for arch in win32 win64; do
  msi=$dist/rovandel-$version-$arch.msi
  folder=$([ $arch = win64 ] && echo ProgramFiles64Folder || echo ProgramFilesFolder)
  template=$([ $arch = win64 ] && echo x64 || echo Intel)
  expect "$arch MSI platform" "Template: $template;1033" "$(msiinfo suminfo "$msi" | grep '^Template:')"
  expect "$arch MSI per machine" "1" "$(msi_rows "$msi" Property | awk -F'\t' '$1 == "ALLUSERS" {print $2}')"
  expect "$arch MSI product" "Manufacturer=The ROVANDEL project ProductName=ROVANDEL ProductVersion=$version" \
    "$(msi_rows "$msi" Property | awk -F'\t' '$1 ~ /^(ProductName|ProductVersion|Manufacturer)$/ {print $1 "=" $2}' |
      words)"
  expect "$arch MSI folder" "INSTALLDIR $folder ROVANDEL" \
    "$(msi_rows "$msi" Directory | awk -F'\t' '$1 == "INSTALLDIR" {print $1, $2, $3}')"
  expect "$arch MSI files" "LICENSE.txt - README.txt - rovandel.exe $version.0" \
    "$(msi_rows "$msi" File | awk -F'\t' '{print $3, ($5 == "" ? "-" : $5)}' | words)"
  expect "$arch MSI hashes" "LICENSE.txt README.txt" "$(msi_rows "$msi" MsiFileHash | cut -f1 | words)"
  expect "$arch MSI PATH" "$(printf 'Path\t=-*PATH\t[~];[INSTALLDIR]\tProgram')" \
    "$(msi_rows "$msi" Environment)"
  expect "$arch MSI environment actions" "RemoveEnvironmentStrings 3300 WriteEnvironmentStrings 5200" \
    "$(msi_rows "$msi" InstallExecuteSequence | awk -F'\t' '$1 ~ /EnvironmentStrings$/ {print $1, $3}' | words)"
  expect "$arch MSI upgrades" "WIX_DOWNGRADE_DETECTED WIX_UPGRADE_DETECTED" \
    "$(msi_rows "$msi" Upgrade | awk -F'\t' '{print $NF}' | LC_ALL=C sort | words)"
done
expect "the two MSIs' upgrade codes differ" 2 \
  "$(for arch in win32 win64; do msi_rows "$dist/rovandel-$version-$arch.msi" Property |
    awk -F'\t' '$1 == "UpgradeCode" {print $2}'; done | sort -u | wc -l)"

package=$dist/$deb
expect "package files" "./usr/bin/rovandel ./usr/lib/rovandel/libkernel32.so ./usr/lib/rovandel/libwtsapi32.so ./usr/share/doc/rovandel/changelog.gz ./usr/share/doc/rovandel/copyright ./usr/share/man/man1/rovandel.1.gz" \
  "$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort | words)"
expect "package version" "$version" "$(dpkg-deb -f "$package" Version)"
expect "package dependencies" "libc6" "$(dpkg-deb -f "$package" Depends | sed 's/ (.*//')"
expect "package recommends" "libsystemd0" "$(dpkg-deb -f "$package" Recommends)"
expect "package maintainer, by default" "ROVANDEL local build <local-build@rovandel.invalid>" \
  "$(dpkg-deb -f "$package" Maintainer)"
expect "package homepage, by default" "" "$(dpkg-deb -f "$package" Homepage)"
expect "copyright in Debian's format" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/ License: Expat License: Expat" \
  "$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/rovandel/copyright |
    grep -E '^(Format|License):' | words)"
expect "lintian errors" "" \
  "$(TMPDIR=$root lintian --no-tag-display-limit "$package" 2>/dev/null | grep "^E:" | words)"

# scenarios NAME ROOT: the program installed under ROOT finds its own
# kernel32 through its run path, the scripted session library coming
# first in the search, and passes the whole scenario table.
scenarios() {
  expect "$1 program finds its own library" "$2/usr/lib/rovandel/libkernel32.so" \
    "$(LD_LIBRARY_PATH="$posix/doubles" ldd "$2/usr/bin/rovandel" |
      awk '/libkernel32/ {print $3}' | xargs realpath)"
  if "$posix/bin/scenario_test" --gtest_brief=1 \
    ROVANDEL_EXE="$2/usr/bin/rovandel" ROVANDEL_MISUSE="$posix/doubles/misuse_driver" \
    ROVANDEL_ENV="LD_LIBRARY_PATH=$posix/doubles" ROVANDEL_FIXTURES="$here/fixtures" \
    ROVANDEL_PLAIN_EXE="$2/usr/bin/rovandel" > "$root/scenarios" 2>&1; then
    echo "ok   the $1 program passes every scenario"
  else
    echo "FAIL the $1 program's scenarios:"
    cat "$root/scenarios"
    fail=1
  fi
}
dpkg -x "$package" "$root/deb"
scenarios "Debian package's" "$root/deb"

package=$dist/$rpm
expect "RPM files" "/usr/bin/rovandel /usr/lib/rovandel /usr/lib/rovandel/libkernel32.so /usr/lib/rovandel/libwtsapi32.so /usr/share/licenses/rovandel /usr/share/licenses/rovandel/LICENSE /usr/share/man/man1/rovandel.1.gz" \
  "$(rpm -qpl "$package" 2>/dev/null | words)"
expect "RPM licence" "/usr/share/licenses/rovandel/LICENSE" "$(rpm -qpL "$package" 2>/dev/null)"
expect "RPM modes" "755 /usr/bin/rovandel 755 /usr/lib/rovandel/libkernel32.so 755 /usr/lib/rovandel/libwtsapi32.so" \
  "$(rpm -qp --qf '[%{FILEMODES:octal} %{FILENAMES}\n]' "$package" 2>/dev/null |
    awk '$2 ~ /(bin\/|\.so$)/ {print substr($1, length($1) - 2), $2}' | words)"
expect "RPM requires" "libc.so.6()(64bit) libc.so.6(GLIBC_2.17)(64bit) libc.so.6(GLIBC_2.2.5)(64bit) libc.so.6(GLIBC_2.33)(64bit) libc.so.6(GLIBC_2.34)(64bit) rtld(GNU_HASH)" \
  "$(rpm -qpR "$package" 2>/dev/null | grep -v '^rpmlib(' | words)"
expect "RPM recommends" "libsystemd.so.0()(64bit)" "$(rpm -qp --recommends "$package" 2>/dev/null)"
expect "RPM provides" "rovandel = $version-1 rovandel(x86-64) = $version-1" \
  "$(rpm -qp --provides "$package" 2>/dev/null | words)"
expect "RPM relocations" "(not relocatable)" \
  "$(rpm -qp --qf '%{PREFIXES}' "$package" 2>/dev/null | sed 's/^(none)$/(not relocatable)/')"
expect "RPM summary and changelog" "Print the client address of the current remote login yes" \
  "$(rpm -qp --qf '%{SUMMARY} ' "$package" 2>/dev/null; rpm -qp --changelog "$package" 2>/dev/null |
    grep -q "Release $version" && echo yes || echo no)"
expect "rpmlint errors" "rovandel.x86_64: E: no-signature" \
  "$(rpmlint "$package" 2>/dev/null | grep ': E: ' | words)"

# Installed into a throwaway root, with a database of its own there.
mkdir -p "$root/rpm"
expect "RPM installs" 0 "$(rpm --root "$root/rpm" --dbpath /var/lib/rpm -i --nodeps "$package" \
  >/dev/null 2>&1; echo $?)"
scenarios "RPM's" "$root/rpm"
expect "RPM verifies" "0:" "$(out=$(rpm --root "$root/rpm" --dbpath /var/lib/rpm -V --nodeps rovandel \
  2>&1); echo "$?:$out")"
# Removed, it leaves no file, nor a folder of its own: only the system's
# folders that the install made in the empty root.
expect "RPM removes" "0:" "$(rpm --root "$root/rpm" --dbpath /var/lib/rpm -e rovandel >/dev/null 2>&1; \
  echo "$?:$(cd "$root/rpm" && find . -path ./var -prune -o \( ! -type d -o -name rovandel \) -print |
    words)")"

# No file names an address the project does not have.
invented=$(cd "$root" && for arch in win32 win64; do cat "$arch/README.txt" "$arch/LICENSE.txt"; done;
  dpkg-deb -I "$dist/$deb"; cat deb/usr/share/doc/rovandel/copyright; zcat deb/usr/share/doc/rovandel/changelog.gz;
  rpm -qpi --changelog "$package" 2>/dev/null)
expect "an invented address anywhere" "" "$(printf '%s\n' "$invented" | grep -o 'rovandel\.example[^ ]*' | words)"
exit $fail
