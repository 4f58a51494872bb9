#!/usr/bin/env bash
# Builds the Windows Installer package of one architecture from a folder
# holding rovandel.exe, README.txt and LICENSE.txt, with msitools: wixl
# from rovandel.wxs, then msibuild for what wixl cannot say: the folder
# put in the system PATH (and taken out again on removal), Add/Remove
# Programs' install location, the program's version in the File table,
# the support and help links, the package code and the summary's times.  The product code follows from the version and
# the architecture, so that a rebuild of one version is the same product;
# the upgrade code is the architecture's, for ever; the package code
# follows from the package's content.  The same files and settings give
# the same bytes.  ROVANDEL_HOMEPAGE, when set, is the support link
# (ARPURLINFOABOUT) and the help link (ARPHELPLINK); SOURCE_DATE_EPOCH is every time in the package.
#   msi.sh win64|win32 VERSION STAGE OUT.msi
set -euo pipefail
arch=$1 version=$2 stage=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)

case $arch in
win64)
  template=x64
  defines=(-a x64 -D ProgramFiles=ProgramFiles64Folder -D Win64=yes -D "ProductName=ROVANDEL (64-bit)"
    -D UpgradeCode=749E3CDB-D005-4D8D-82AE-3022795F5AAD
    -D ComponentGuid=A92AD545-93FA-486D-8DD1-7074E572C350) ;;
win32)
  template=Intel
  defines=(-a x86 -D ProgramFiles=ProgramFilesFolder -D Win64=no -D "ProductName=ROVANDEL (32-bit)"
    -D UpgradeCode=54F839B0-85F3-482B-9812-9379C3C5823F
    -D ComponentGuid=20CE6F55-A59B-49E1-9F10-8839CE82450C) ;;
*)
  echo "msi.sh: no such architecture: $arch" >&2
  exit 2 ;;
esac
# A name-based UUID in the project's own namespace.
uuid5() {
  /usr/bin/python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID("446c3124-7b46-4ae1-a74e-e3481c14fe02"), sys.argv[1])).upper())' "$1"
}
product=$(uuid5 "rovandel $version $arch")
# The homepage goes into a query: a web address of plain characters only
# (no quote, blank or bracket), as the build requires it too.
homepage=${ROVANDEL_HOMEPAGE:-}
case $homepage in
'' | http://* | https://*) ;;
*)
  echo "msi.sh: ROVANDEL_HOMEPAGE is not a web address: $homepage" >&2
  exit 2 ;;
esac
case $homepage in
*[!A-Za-z0-9._~:/?#@!\$\&*+,=%-]*)
  echo "msi.sh: ROVANDEL_HOMEPAGE holds a character a web address does not: $homepage" >&2
  exit 2 ;;
esac

out=$(realpath -m "$out")
tmp=$out.new
rm -f "$tmp"
tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT

# The same files give the same package, byte for byte.  The cabinet holds
# each file's time: the files are copied and given the release's time.
# wixl stamps the summary's creation and save times from the clock, and
# msibuild its save time: both run with the clock stopped at the release's
# time (faketime).  wixl draws a new package code at every run and takes
# none from the source: msibuild sets it, after the tables are in.
epoch=${SOURCE_DATE_EPOCH:-315532800}
clock=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
at_release_time() { TZ=UTC faketime -f "$clock" "$@"; }
mkdir "$tables/stage"
cp "$stage/rovandel.exe" "$stage/README.txt" "$stage/LICENSE.txt" "$tables/stage/"
touch -d "@$epoch" "$tables/stage"/*
# wixl finds the files by paths relative to where it runs.
(cd "$tables/stage" && at_release_time wixl "${defines[@]}" -D ProductCode="$product" \
  -D Version="$version" -D Stage=. -o "$tmp" "$here/rovandel.wxs")
# A table as msibuild reads it: the columns, their types, the table's name
# and key, then the rows.
printf '%s\t%s\t%s\t%s\n' Environment Name Value Component_ s72 l255 L255 s72 \
  > "$tables/Environment.idt"
printf '%s\t%s\n' Environment Environment >> "$tables/Environment.idt"
# "=-*PATH": set at install, removed at removal, the system's; ";[~]" puts
# the folder before what PATH holds.  Both of Windows Installer's forms
# ("[~];value" and "value;[~]") are taken out again on Windows; Wine's
# removal takes an entry with the separator after it, so the appended form
# left a ";" behind at every removal there, the prefixed one nothing.  The
# folder holds no program but rovandel.exe, so coming first hides nothing.
printf '%s\t%s\t%s\t%s\n' Path '=-*PATH' '[INSTALLDIR];[~]' Program >> "$tables/Environment.idt"
(cd "$tables" && at_release_time msibuild "$tmp" -i Environment.idt \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)" \
  -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('SetARPINSTALLLOCATION', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('SetARPINSTALLLOCATION', 1001)" \
  -q "UPDATE File SET Version = '$version.0' WHERE File = 'rovandel.exe'" \
  -q "DELETE FROM MsiFileHash WHERE File_ = 'rovandel.exe'")
# Add/Remove Programs' support and help links, when the project has an
# address.
if [ -n "$homepage" ]; then
  at_release_time msibuild "$tmp" -q "INSERT INTO Property (Property, Value) VALUES ('ARPURLINFOABOUT', '$homepage')" \
    -q "INSERT INTO Property (Property, Value) VALUES ('ARPHELPLINK', '$homepage')"
fi
# The package code names the package's content: the version, the
# architecture, the homepage, and the hash of the files it holds and of
# the sources of its tables; any change to them gives a new code.
content=$( (cd "$tables/stage" && sha256sum rovandel.exe README.txt LICENSE.txt &&
  cd "$here" && sha256sum rovandel.wxs msi.sh) | sha256sum | cut -d' ' -f1)
package=$(uuid5 "rovandel package $version $arch $homepage $content")
# The summary as wixl wrote it, with that package code; its save time is
# the release's.
at_release_time msibuild "$tmp" -s "ROVANDEL $version: the client address of the current remote session" \
  "The ROVANDEL project" "$template;1033" "{$package}"
mv "$tmp" "$out"
