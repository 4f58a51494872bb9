#!/usr/bin/env bash
# Builds the Windows Installer package of one architecture from a folder
# holding rovandel.exe, README.txt and LICENSE.txt, with msitools: wixl
# from rovandel.wxs, then msibuild for what wixl cannot say: the folder
# appended to the system PATH (and taken out again on removal), and the
# program's version in the File table.  The product code follows from the
# version and the architecture, so that a rebuild of one version is the
# same product; the upgrade code is the architecture's, for ever.
#   msi.sh win64|win32 VERSION STAGE OUT.msi
set -euo pipefail
arch=$1 version=$2 stage=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)

case $arch in
win64)
  defines=(-a x64 -D ProgramFiles=ProgramFiles64Folder -D Win64=yes
    -D UpgradeCode=749E3CDB-D005-4D8D-82AE-3022795F5AAD
    -D ComponentGuid=A92AD545-93FA-486D-8DD1-7074E572C350) ;;
win32)
  defines=(-a x86 -D ProgramFiles=ProgramFilesFolder -D Win64=no
    -D UpgradeCode=54F839B0-85F3-482B-9812-9379C3C5823F
    -D ComponentGuid=20CE6F55-A59B-49E1-9F10-8839CE82450C) ;;
*)
  echo "msi.sh: no such architecture: $arch" >&2
  exit 2 ;;
esac
# A name-based UUID in the project's own namespace.
product=$(/usr/bin/python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID("446c3124-7b46-4ae1-a74e-e3481c14fe02"), sys.argv[1])).upper())' \
  "rovandel $version $arch")

out=$(realpath -m "$out")
tmp=$out.new
rm -f "$tmp"
# wixl finds the files by paths relative to where it runs.
(cd "$stage" && wixl "${defines[@]}" -D ProductCode="$product" -D Version="$version" -D Stage=. \
  -o "$tmp" "$here/rovandel.wxs")
tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT
# A table as msibuild reads it: the columns, their types, the table's name
# and key, then the rows.
printf '%s\t%s\t%s\t%s\n' Environment Name Value Component_ s72 l255 L255 s72 \
  > "$tables/Environment.idt"
printf '%s\t%s\n' Environment Environment >> "$tables/Environment.idt"
# "=-*PATH": set at install, removed at removal, the system's; "[~];" puts
# the folder after what PATH holds.
printf '%s\t%s\t%s\t%s\n' Path '=-*PATH' '[~];[INSTALLDIR]' Program >> "$tables/Environment.idt"
(cd "$tables" && msibuild "$tmp" -i Environment.idt \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)" \
  -q "UPDATE File SET Version = '$version.0' WHERE File = 'rovandel.exe'" \
  -q "DELETE FROM MsiFileHash WHERE File_ = 'rovandel.exe'")
mv "$tmp" "$out"
