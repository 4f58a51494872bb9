#!/usr/bin/env bash
# Checks the release files release.sh leaves in dist/: the checksums; what
# each ZIP holds (the stripped program, its README and licence with CR LF
# line ends); each MSI's tables and summary; each architecture's Debian
# package (files, fields, its program's machine, lintian's verdict) and
# RPM (files, dependencies, machine, rpmlint's verdict); the source
# archive (its entries, their owner, time and order, its gzip header, and
# a build from it without a network); that no file names an invented
# address; and the packaged program itself, unpacked from each Debian
# package and installed from each RPM into throwaway roots (never the
# host's own system), run through the whole scenario table under the
# scripted session library, as the build tree's program is: the 64-bit
# ARM one under qemu-user, with the aarch64 build's tests, when that
# build is named; the newest C library version each program needs (at
# most glibc 2.28's); and the amd64 package in Debian 11, 12 and 13 roots
# (package_roots_test.sh).
#   release_test.sh DIST POSIX_BUILD_DIR [AARCH64_BUILD_DIR]
set -u
dist=$(cd "$1" && pwd) posix=$(cd "$2" && pwd) aarch64=${3:+$(cd "$3" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
sources=$(cd "$here/.." && pwd)
version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' "$sources/CMakeLists.txt")
. "$here/harness/expect.sh"
root=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-release-XXXXXX")
trap 'rm -rf "$root"' EXIT
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$sources" log -1 --format=%ct 2>/dev/null ||
    stat -c %Y "$sources/CMakeLists.txt")
fi

debs="rovandel_${version}_amd64.deb rovandel_${version}_arm64.deb"
rpms="rovandel-$version-1.aarch64.rpm rovandel-$version-1.x86_64.rpm"
others="rovandel-$version-win32.msi rovandel-$version-win32.zip rovandel-$version-win64.msi rovandel-$version-win64.zip rovandel-$version.tar.gz"
expect "files" "SHA256SUMS $rpms $others $debs" "$(ls "$dist" | LC_ALL=C sort | words)"
expect "checksums" "$(for f in $rpms $others $debs; do printf '%s: OK\n' "$f"; done | words)" \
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
  bits=$([ $arch = win64 ] && echo 64 || echo 32)
  expect "$arch MSI product" "Manufacturer=The ROVANDEL project ProductName=ROVANDEL ($bits-bit) ProductVersion=$version" \
    "$(msi_rows "$msi" Property | awk -F'\t' '$1 ~ /^(ProductName|ProductVersion|Manufacturer)$/ {print $1 "=" $2}' |
      words)"
  expect "$arch MSI folder" "INSTALLDIR $folder ROVANDEL" \
    "$(msi_rows "$msi" Directory | awk -F'\t' '$1 == "INSTALLDIR" {print $1, $2, $3}')"
  expect "$arch MSI files" "LICENSE.txt - README.txt - rovandel.exe $version.0" \
    "$(msi_rows "$msi" File | awk -F'\t' '{print $3, ($5 == "" ? "-" : $5)}' | words)"
  expect "$arch MSI hashes" "LICENSE.txt README.txt" "$(msi_rows "$msi" MsiFileHash | cut -f1 | words)"
  expect "$arch MSI PATH" "$(printf 'Path\t=-*PATH\t[INSTALLDIR];[~]\tProgram')" \
    "$(msi_rows "$msi" Environment)"
  expect "$arch MSI environment actions" "RemoveEnvironmentStrings 3300 WriteEnvironmentStrings 5200" \
    "$(msi_rows "$msi" InstallExecuteSequence | awk -F'\t' '$1 ~ /EnvironmentStrings$/ {print $1, $3}' | words)"
  expect "$arch MSI upgrades" "WIX_DOWNGRADE_DETECTED WIX_UPGRADE_DETECTED" \
    "$(msi_rows "$msi" Upgrade | awk -F'\t' '{print $NF}' | LC_ALL=C sort | words)"
  expect "$arch MSI support and help links, by default" "" \
    "$(msi_rows "$msi" Property | awk -F'\t' '$1 ~ /^ARP(URL|HELP)/')"
  # Add/Remove Programs: no Modify button, and the install location, set
  # once the folders are resolved and before the product is registered.
  expect "$arch MSI Add/Remove Programs" "ARPNOMODIFY=1 SetARPINSTALLLOCATION 51 ARPINSTALLLOCATION [INSTALLDIR] after CostFinalize" \
    "$( { msi_rows "$msi" Property | awk -F'\t' '$1 ~ /^ARP/ {print $1 "=" $2}'
      msi_rows "$msi" CustomAction | awk -F'\t' '$1 == "SetARPINSTALLLOCATION" {print $1, $2, $3, $4}'
      msi_rows "$msi" InstallExecuteSequence | awk -F'\t' '$1 == "CostFinalize" {c = $3}
        $1 == "SetARPINSTALLLOCATION" {s = $3} END {if (s > c && s < 6100) print "after CostFinalize"}'; } | words)"
  # The summary's times are the release's, not the clock's.
  when=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')
  expect "$arch MSI times" "Created: $when Last saved: $when" \
    "$(TZ=UTC msiinfo suminfo "$msi" | grep -E '^(Created|Last saved):' | words)"
  expect "$arch MSI package code" "a UUID" \
    "$(msiinfo suminfo "$msi" | grep -qE '^Revision number \(UUID\): \{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$' &&
      echo "a UUID" || msiinfo suminfo "$msi" | grep '^Revision')"
done
expect "the two MSIs' upgrade codes differ" 2 \
  "$(for arch in win32 win64; do msi_rows "$dist/rovandel-$version-$arch.msi" Property |
    awk -F'\t' '$1 == "UpgradeCode" {print $2}'; done | sort -u | wc -l)"
expect "the two MSIs' package codes differ" 2 \
  "$(for arch in win32 win64; do msiinfo suminfo "$dist/rovandel-$version-$arch.msi" |
    grep '^Revision'; done | sort -u | wc -l)"

# scenarios NAME ROOT ARCH LIBDIR: the program installed under ROOT names
# its two libraries by their whole paths in /usr/LIBDIR/rovandel (so that
# it starts without /proc), the C library first, and has no run path;
# with ROOT's /usr laid over the machine's (tests/harness/packaged-usr.sh:
# where it is installed, those paths are its libraries') it loads its own
# two from there, and, with the scripted session library preloaded (a
# copy of it beside its libraries cannot serve: it names those whole),
# passes the whole scenario table, preloading and the library search path
# among them; the 64-bit ARM one under qemu-user, with the aarch64
# build's tests and doubles.
scenarios() {
  local build=$posix launcher=() emulated=() program= private=/usr/$4/rovandel
  if [ "$3" = arm64 ]; then
    if [ -z "$aarch64" ]; then
      echo "skip the $1 program's scenarios: no aarch64 build was named"
      return
    fi
    build=$aarch64
    launcher=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
    emulated=(ROVANDEL_TARGET=emulated "ROVANDEL_LAUNCHER=$(command -v qemu-aarch64)|-L|/usr/aarch64-linux-gnu")
    # The emulated program's loader reads these, not the emulator's.
    program=QEMU_SET_ENV=
  fi
  expect "$1 program's libraries" "libc.so.6 $private/libwtsapi32.so $private/libkernel32.so" \
    "$(readelf -d "$2/usr/bin/rovandel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
      grep -v '^ld-linux-aarch64\.so\.1$' | words)"
  expect "$1 program's run path" "" \
    "$(readelf -d "$2/usr/bin/rovandel" | awk '/\((RUNPATH|RPATH)\)/ {print $NF}' | words)"
  if [ "$(id -u)" != 0 ]; then
    echo "skip the $1 program's loading and scenarios: laying its /usr over the machine's needs root"
    [ -n "${CI:-}" ] && fail=1
    return
  fi
  # (A library named by its path is listed by that path alone.)
  expect "$1 program loads its own libraries" "$private/libwtsapi32.so $private/libkernel32.so" \
    "$(bash "$here/harness/packaged-usr.sh" "$2" env "${program}LD_TRACE_LOADED_OBJECTS=1" "${launcher[@]}" \
      "$2/usr/bin/rovandel" | awk '/lib(wtsapi32|kernel32)/ {print ($2 == "=>" ? $3 : $1)}' | words)"
  if bash "$here/harness/packaged-usr.sh" "$2" "${launcher[@]}" "$build/bin/scenario_test" --gtest_brief=1 \
    "${emulated[@]}" ROVANDEL_EXE="$2/usr/bin/rovandel" ROVANDEL_MISUSE="$build/doubles/misuse_driver" \
    ROVANDEL_ENV="${program}LD_PRELOAD=$build/doubles/libwtsapi32.so" ROVANDEL_FIXTURES="$here/fixtures" \
    ROVANDEL_PLAIN_EXE="$2/usr/bin/rovandel" ROVANDEL_PRELOAD="$build/doubles/libwtsapi32.so" \
    ROVANDEL_SEARCH_PATH="$build/doubles" ROVANDEL_HOMEPAGE="${ROVANDEL_HOMEPAGE:-}" \
    > "$root/scenarios" 2>&1; then
    echo "ok   the $1 program passes every scenario"
  else
    echo "FAIL the $1 program's scenarios:"
    cat "$root/scenarios"
    fail=1
  fi
}

# The machine each architecture's programs are built for, as readelf
# names it.
machine() { case $1 in amd64 | x86_64) echo "Advanced Micro Devices X86-64" ;; *) echo AArch64 ;; esac; }
# machines DIR: the machine of the program and of each library under DIR.
machines() {
  for f in "$1/usr/bin/rovandel" "$1"/usr/lib*/rovandel/*.so; do
    readelf -h "$f" | sed -n 's/^ *Machine: *//p'
  done | sort -u | words
}
# newest_glibc DIR: the newest C library version the programs under DIR need.
newest_glibc() {
  for f in "$1/usr/bin/rovandel" "$1"/usr/lib*/rovandel/*.so; do
    readelf -V "$f" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*GLIBC_//'
  done | sort -uV | tail -n 1
}

for arch in amd64 arm64; do
  package=$dist/rovandel_${version}_$arch.deb
  unpacked=$root/deb-$arch
  dpkg -x "$package" "$unpacked"
  expect "$arch package files" "./usr/bin/rovandel ./usr/lib/rovandel/libkernel32.so ./usr/lib/rovandel/libwtsapi32.so ./usr/share/doc/rovandel/README.md.gz ./usr/share/doc/rovandel/changelog.gz ./usr/share/doc/rovandel/copyright ./usr/share/lintian/overrides/rovandel ./usr/share/man/man1/rovandel.1.gz" \
    "$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort | words)"
  expect "$arch package architecture" "$arch" "$(dpkg-deb -f "$package" Architecture)"
  expect "$arch package's programs are built for" "$(machine $arch)" "$(machines "$unpacked")"
  expect "$arch package version" "$version" "$(dpkg-deb -f "$package" Version)"
  # The C library's version: as dpkg-shlibdeps gives it for the native
  # package, and no older than the newest symbol version the programs need.
  expect "$arch package dependencies" "libc6 (>= $(newest_glibc "$unpacked"))" \
    "$(dpkg-deb -f "$package" Depends)"
  # Every program runs on glibc 2.28 (RHEL 8 and its rebuilds) and later.
  expect "$arch package's newest C library version, at most 2.28" "yes" \
    "$(v=$(newest_glibc "$unpacked"); [ "$(printf '%s\n' "$v" 2.28 | sort -V | tail -n 1)" = 2.28 ] &&
      echo yes || echo "no, $v")"
  expect "$arch package recommends" "libsystemd0" "$(dpkg-deb -f "$package" Recommends)"
  expect "$arch package maintainer, by default" "ROVANDEL local build <local-build@rovandel.invalid>" \
    "$(dpkg-deb -f "$package" Maintainer)"
  expect "$arch package homepage, by default" "" "$(dpkg-deb -f "$package" Homepage)"
  expect "$arch copyright in Debian's format" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/ License: Expat License: Expat" \
    "$(grep -E '^(Format|License):' "$unpacked/usr/share/doc/rovandel/copyright" | words)"
  # The same shape on both architectures: no maintainer scripts (the
  # private libraries are in no folder the loader searches).
  expect "$arch package's control files" "control md5sums" \
    "$(dpkg-deb --ctrl-tarfile "$package" | tar -t | sed 's|^\./||; /^$/d' | LC_ALL=C sort | words)"
  # The copyright's licence text is LICENSE's own, word for word, and its
  # holder LICENSE's.
  doc=$unpacked/usr/share/doc/rovandel
  expect "$arch copyright's licence text" "LICENSE's" \
    "$(awk '/^License: Expat$/ {text = ""; next} /^ / {sub(/^ /, ""); if ($0 == ".") $0 = ""; text = text $0 "\n"; next}
        {if (text != "") last = text; text = ""} END {if (text != "") last = text; printf "%s", last}' "$doc/copyright" |
      diff - <(sed -n '/^Permission is hereby/,$p' "$sources/LICENSE") > "$root/licence.diff" && echo "LICENSE's" ||
      cat "$root/licence.diff")"
  expect "$arch copyright's holder" "$(sed -n 's/^Copyright (c) //p' "$sources/LICENSE")" \
    "$(sed -n 's/^Copyright: //p' "$doc/copyright")"
  expect "$arch package's README" "the project's" \
    "$(zcat "$doc/README.md.gz" | cmp -s - "$sources/README.md" && echo "the project's" || echo different)"
  # A changelog entry for each version, the newest dated from the release.
  expect "$arch changelog" "$version 1.0.0 $(TZ=UTC LC_ALL=C date -R -d "@$SOURCE_DATE_EPOCH")" \
    "$(zcat "$doc/changelog.gz" > "$root/changelog"
      dpkg-parsechangelog -l "$root/changelog" --format rfc822 --all | sed -n 's/^Version: //p' | words
      echo " $(dpkg-parsechangelog -l "$root/changelog" -S Date)")"
  # Lintian, pedantic: nothing that an override in the package does not
  # explain; of the hardening tags, those two the overrides explain.
  expect "$arch lintian" "" \
    "$(TMPDIR=$root lintian --pedantic -I -E --tag-display-limit 0 "$package" 2>/dev/null | words)"
  expect "$arch lintian hardening tags overridden" "hardening-no-bindnow hardening-no-fortify-functions" \
    "$(TMPDIR=$root lintian -I --show-overrides "$package" 2>/dev/null | sed -n 's/^O: [^ ]* \(hardening-[a-z-]*\).*/\1/p' | sort -u | words)"
  scenarios "$arch Debian package's" "$unpacked" $arch lib
done
expect "both Debian packages depend on one C library" 1 \
  "$(for arch in amd64 arm64; do dpkg-deb -f "$dist/rovandel_${version}_$arch.deb" Depends; done |
    sort -u | wc -l)"

for arch in x86_64 aarch64; do
  package=$dist/rovandel-$version-1.$arch.rpm
  isa=$([ $arch = x86_64 ] && echo x86-64 || echo aarch-64)
  # The C library as glibc 2.28 has it: the base version of each
  # architecture's (2.2.5, 2.17), on x86-64 the 2.17 of clock_gettime, the
  # checked functions' 2.3.4 and 2.4, memcpy's 2.14, and what running
  # tmux's program takes, pipe2's 2.9 and posix_spawn's 2.15; libdl's
  # dlopen; on 64-bit ARM the stack protector's guard, the loader's.
  glibc=$([ $arch = x86_64 ] &&
    echo "libc.so.6(GLIBC_2.15)(64bit) libc.so.6(GLIBC_2.17)(64bit) libc.so.6(GLIBC_2.2.5)(64bit) libc.so.6(GLIBC_2.3.4)(64bit) libc.so.6(GLIBC_2.4)(64bit) libc.so.6(GLIBC_2.9)(64bit) libdl.so.2()(64bit) libdl.so.2(GLIBC_2.2.5)(64bit)" ||
    echo "ld-linux-aarch64.so.1()(64bit) ld-linux-aarch64.so.1(GLIBC_2.17)(64bit) libc.so.6(GLIBC_2.17)(64bit) libdl.so.2()(64bit) libdl.so.2(GLIBC_2.17)(64bit)")
  expect "$arch RPM architecture" "$arch" "$(rpm -qp --qf '%{ARCH}' "$package" 2>/dev/null)"
  # The private libraries in %{_libdir}/rovandel.
  expect "$arch RPM files" "/usr/bin/rovandel /usr/lib64/rovandel /usr/lib64/rovandel/libkernel32.so /usr/lib64/rovandel/libwtsapi32.so /usr/share/doc/rovandel /usr/share/doc/rovandel/README.md /usr/share/licenses/rovandel /usr/share/licenses/rovandel/LICENSE /usr/share/man/man1/rovandel.1.gz" \
    "$(rpm -qpl "$package" 2>/dev/null | words)"
  expect "$arch RPM licence" "/usr/share/licenses/rovandel/LICENSE" "$(rpm -qpL "$package" 2>/dev/null)"
  expect "$arch RPM documents" "/usr/share/doc/rovandel/README.md /usr/share/man/man1/rovandel.1.gz" \
    "$(rpm -qpd "$package" 2>/dev/null | words)"
  expect "$arch RPM modes" "755 /usr/bin/rovandel 755 /usr/lib64/rovandel/libkernel32.so 755 /usr/lib64/rovandel/libwtsapi32.so" \
    "$(rpm -qp --qf '[%{FILEMODES:octal} %{FILENAMES}\n]' "$package" 2>/dev/null |
      awk '$2 ~ /(bin\/|\.so$)/ {print substr($1, length($1) - 2), $2}' | words)"
  expect "$arch RPM requires" "$(printf '%s\n' "libc.so.6()(64bit)" $glibc | LC_ALL=C sort | words) rtld(GNU_HASH)" \
    "$(rpm -qpR "$package" 2>/dev/null | grep -v '^rpmlib(' | words)"
  expect "$arch RPM recommends" "libsystemd.so.0()(64bit)" "$(rpm -qp --recommends "$package" 2>/dev/null)"
  expect "$arch RPM provides" "rovandel = $version-1 rovandel($isa) = $version-1" \
    "$(rpm -qp --provides "$package" 2>/dev/null | words)"
  expect "$arch RPM relocations" "(not relocatable)" \
    "$(rpm -qp --qf '%{PREFIXES}' "$package" 2>/dev/null | sed 's/^(none)$/(not relocatable)/')"
  expect "$arch RPM summary" "Print the client address of the current remote login" \
    "$(rpm -qp --qf '%{SUMMARY}' "$package" 2>/dev/null)"
  # A changelog entry for each version, the newest dated from the release.
  expect "$arch RPM changelog" "$(TZ=UTC LC_ALL=C date -d "@$SOURCE_DATE_EPOCH" '+%a %b %d %Y') $version-1 1.0.0-1" \
    "$(rpm -qp --qf '%{CHANGELOGTIME:day}\n' "$package" 2>/dev/null | head -n 1 | words) $(
      rpm -qp --qf '[%{CHANGELOGNAME}\n]' "$package" 2>/dev/null | sed 's/.* - //' | words)"
  expect "$arch RPM homepage, by default" "(none)" "$(rpm -qp --qf '%{URL}' "$package" 2>/dev/null)"
  expect "$arch rpmlint errors" "rovandel.$arch: E: no-signature" \
    "$(rpmlint "$package" 2>/dev/null | grep ': E: ' | words)"

  # Installed into a throwaway root, with a database of its own there
  # (--ignorearch: the 64-bit ARM one on this machine too).
  installed=$root/rpm-$arch
  mkdir -p "$installed"
  expect "$arch RPM installs" 0 "$(rpm --root "$installed" --dbpath /var/lib/rpm -i --nodeps --ignorearch \
    "$package" >/dev/null 2>&1; echo $?)"
  expect "$arch RPM's programs are built for" "$(machine $arch)" "$(machines "$installed")"
  expect "$arch RPM's newest C library version, at most 2.28" "yes" \
    "$(v=$(newest_glibc "$installed"); [ "$(printf '%s\n' "$v" 2.28 | sort -V | tail -n 1)" = 2.28 ] &&
      echo yes || echo "no, $v")"
  scenarios "$arch RPM's" "$installed" "$([ $arch = x86_64 ] && echo amd64 || echo arm64)" lib64
  expect "$arch RPM verifies" "0:" "$(out=$(rpm --root "$installed" --dbpath /var/lib/rpm -V --nodeps \
    rovandel 2>&1); echo "$?:$out")"
  # Removed, it leaves no file, nor a folder of its own: only the system's
  # folders that the install made in the empty root.
  expect "$arch RPM removes" "0:" "$(rpm --root "$installed" --dbpath /var/lib/rpm -e rovandel \
    >/dev/null 2>&1; echo "$?:$(cd "$installed" && find . -path ./var -prune -o \( ! -type d -o -name rovandel \) -print |
      words)")"
done

# The source archive: the project's files under one folder, owned by 0:0,
# with the release's time, in sorted order; a gzip header with no name and
# no time (flags and time zero); and what it holds builds with the
# README's commands without a network.
archive=$dist/rovandel-$version.tar.gz
top=rovandel-$version
listing=$(tar -tvzf "$archive" --full-time --numeric-owner)
expect "source archive's folder" "$top/" "$(tar -tzf "$archive" | cut -d/ -f1 | sort -u | sed 's|$|/|')"
expect "source archive's owners" "0/0" "$(printf '%s\n' "$listing" | awk '{print $2}' | sort -u)"
expect "source archive's times" "$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')" \
  "$(printf '%s\n' "$listing" | TZ=UTC awk '{print $4, $5}' | sort -u)"
expect "source archive's order" "sorted" \
  "$(tar -tzf "$archive" | sed 's|/$||' | LC_ALL=C sort -c 2>&1 && echo sorted)"
expect "source archive's gzip header" "1f 8b 08 00 00 00 00 00" \
  "$(od -An -tx1 -N8 "$archive" | words | sed 's/^ *//')"
if git -C "$sources" rev-parse --git-dir >/dev/null 2>&1; then
  tracked=$(git -C "$sources" ls-files | LC_ALL=C sort)
  expect "source archive's files" "the checkout's $(printf '%s\n' "$tracked" | wc -l) tracked files" \
    "$(held=$(tar -tzf "$archive" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort)
      if [ "$held" = "$tracked" ]; then echo "the checkout's $(printf '%s\n' "$held" | wc -l) tracked files"
      else diff <(printf '%s\n' "$tracked") <(printf '%s\n' "$held") | grep '^[<>]' | words; fi)"
fi
tar -xzf "$archive" -C "$root"
expect "source archive builds without a network" "0 ELF" \
  "$(cd "$root/$top" && unshare -n sh -c 'cmake --preset tool && cmake --build --preset tool' \
    > "$root/source-build.log" 2>&1; echo "$? $(head -c 4 build/tool/bin/rovandel 2>/dev/null | tail -c 3)")"

# No file names an address the project does not have.
invented=$(cd "$root" && for arch in win32 win64; do cat "$arch/README.txt" "$arch/LICENSE.txt"; done;
  for arch in amd64 arm64; do dpkg-deb -I "$dist/rovandel_${version}_$arch.deb";
    cat deb-$arch/usr/share/doc/rovandel/copyright; zcat deb-$arch/usr/share/doc/rovandel/changelog.gz; done;
  for arch in x86_64 aarch64; do rpm -qpi --changelog "$dist/rovandel-$version-1.$arch.rpm" 2>/dev/null; done)
expect "an invented address anywhere" "" "$(printf '%s\n' "$invented" | grep -o 'rovandel\.example[^ ]*' | words)"
# Nor does any program's usage text: its credits line names the maker and
# the country alone.
expect "the credits line of each program" "The ROVANDEL project, International" \
  "$(for f in "$root"/win32/rovandel.exe "$root"/win64/rovandel.exe "$root"/deb-*/usr/bin/rovandel; do
    strings "$f" | grep '^The ROVANDEL project, '; done | sort -u)"

# The amd64 package installed, run in a login and without /proc, and
# purged, in Debian 11, 12 and 13.
bash "$here/package_roots_test.sh" "$dist" || fail=1
exit $fail
