#!/usr/bin/env bash
# The release's MSIs under Wine, each in a prefix of its own architecture
# (and the 32-bit one also in a 64-bit prefix, where it goes to Program
# Files (x86)).  The release installed silently: the files at their place,
# the folder in the system PATH, its Add/Remove Programs entry (the
# architecture's name, the install location, no Modify button), a new cmd
# running rovandel by name, with the scripted session library beside it,
# giving the same bytes and statuses as the ZIP's program; an older
# version (built here from the same files) refused over it; the removal
# taking the files and the folder, and leaving the system PATH byte for
# byte as it was; then the older version installed, the release over it,
# leaving one product, and its removal leaving the PATH as it was again.
# Each prefix and its server's folders are removed at the end.
#   msi_test.sh DIST WINDOWS_BUILD_DIR WINDOWS32_BUILD_DIR
set -u
dist=$(cd "$1" && pwd) build64=$(cd "$2" && pwd) build32=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
. "$here/harness/expect.sh"
wine=$(command -v wine) || skip "wine is not installed"
export WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
work=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-msi-XXXXXX")
trap 'rm -rf "$work"' EXIT
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'

in_wine() { WINEDEBUG=-all "$wine" "$@"; }
# The system PATH as the registry holds it.
system_path() { in_wine reg query "$environment" /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*SZ *//p'; }
# The Add/Remove Programs entries of the products named ROVANDEL, once the
# server has written the registry out: each entry's values FIELD... (by
# default its version), one line each.
entries() {
  "$WINESERVER" -w
  awk -v fields="${*:-DisplayVersion}" '
    function flush() { if (name ~ /^ROVANDEL/) { line = ""; n = split(fields, f, " ")
        for (i = 1; i <= n; i++) line = line (i > 1 ? " " : "") f[i] "=" value[f[i]]; print line }
      name = ""; delete value }
    /^\[/ { flush(); inside = $0 ~ /^\[Software\\\\(Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\[{]/; next }
    inside && /^"[A-Za-z]+"=/ { key = $0; sub(/^"/, "", key); sub(/".*/, "", key)
      val = $0; sub(/^"[A-Za-z]+"=/, "", val); sub(/^"/, "", val); sub(/"$/, "", val); gsub(/\\\\/, "\\", val)
      value[key] = val; if (key == "DisplayName") name = val }
    END { flush() }' "$WINEPREFIX/system.reg" | sort
}
# The installed products' versions.
products() { entries | sed 's/^DisplayVersion=//' | words; }
# Output (as od shows it) and status of a command in Wine, for a remote
# IPv4 session and for the console, with the scripted session library.
scenarios() {
  local station
  for station in name:RDP-Tcp#0 name:Console; do
    WTS_TEST_STATION=$station WTS_TEST_ADDRESS=2:0000c0a8008d WINEDLLOVERRIDES=wtsapi32=n \
      in_wine "$@" 2>/dev/null | od -c
    echo "status ${PIPESTATUS[0]}"
  done
}

# msi_case NAME WINEARCH MSI_ARCH FOLDER BUILD
msi_case() {
  local name=$1 arch=$3 folder=$4 build=$5
  local msi=$dist/rovandel-$version-$arch.msi stage=$work/$name/stage old=$work/$name/old.msi
  export WINEPREFIX=$work/$name/prefix WINEARCH=$2
  mkdir -p "$stage"
  unzip -q "$dist/rovandel-$version-$arch.zip" -d "$stage"
  bash "$root/platform/win32/msi.sh" "$arch" 0.9.0 "$stage" "$old" >/dev/null 2>&1 ||
    { echo "FAIL $name: no older MSI"; fail=1; return; }
  bash "$here/harness/wine-prefix.sh" setup "$wine" "$work/$name/wine" "$build" || { fail=1; return; }
  local unix="$WINEPREFIX/drive_c/${folder#C:\\}"
  unix=${unix//\\//}

  local before
  before=$(system_path)
  expect "$name: the release installs" 0 "$(in_wine msiexec /i "$msi" /qn >/dev/null 2>&1; echo $?)"
  expect "$name: products" "$version" "$(products)"
  expect "$name: its Add/Remove Programs entry" \
    "DisplayName=ROVANDEL ($([ $arch = win64 ] && echo 64 || echo 32)-bit) InstallLocation=$folder\\ NoModify=dword:00000001" \
    "$(entries DisplayName InstallLocation NoModify)"
  expect "$name: files in $folder" "LICENSE.txt README.txt rovandel.exe" "$(ls "$unix" 2>&1 | words)"
  expect "$name: the ZIP's program" same "$(cmp -s "$unix/rovandel.exe" "$stage/rovandel.exe" &&
    echo same || echo different)"
  expect "$name: the folder in the system PATH" yes \
    "$(system_path | tr ';' '\n' | grep -qixF "$folder\\" && echo yes || echo "no: $(system_path)")"

  # The scripted session library beside each program.
  cp "$build/doubles/wtsapi32.dll" "$unix/"
  cp "$build/doubles/wtsapi32.dll" "$stage/"
  local by_name by_path
  by_name=$(cd "$work" && scenarios cmd /c rovandel)
  by_path=$(cd "$work" && scenarios "$stage/rovandel.exe")
  if [ "$by_name" = "$by_path" ] && [ "$(echo "$by_name" | grep -c '^status')" = 2 ] &&
    echo "$by_name" | grep -q '0000000   W   T   S   C'; then
    echo "ok   $name: rovandel by name in a new cmd, as the ZIP's program"
  else
    printf 'FAIL %s: rovandel by name in a new cmd:\n%s\n  the ZIP program:\n%s\n' "$name" \
      "$by_name" "$by_path"
    fail=1
  fi
  rm -f "$unix/wtsapi32.dll"

  expect "$name: a downgrade is refused" refused \
    "$(in_wine msiexec /i "$old" /qn >/dev/null 2>&1 && echo accepted || echo refused)"
  expect "$name: products after it" "$version" "$(products)"
  expect "$name: the release removes" 0 "$(in_wine msiexec /x "$msi" /qn >/dev/null 2>&1; echo $?)"
  expect "$name: its folder afterwards" gone "$([ -e "$unix" ] && echo "still there" || echo gone)"
  expect "$name: products afterwards" "" "$(products)"
  expect "$name: the system PATH afterwards" "$before" "$(system_path)"

  expect "$name: an older version installs" 0 "$(in_wine msiexec /i "$old" /qn >/dev/null 2>&1; echo $?)"
  expect "$name: the release upgrades it" 0 "$(in_wine msiexec /i "$msi" /qn >/dev/null 2>&1; echo $?)"
  expect "$name: products after the upgrade" "$version" "$(products)"
  expect "$name: the upgraded program" same "$(cmp -s "$unix/rovandel.exe" "$stage/rovandel.exe" &&
    echo same || echo different)"
  expect "$name: the upgrade removes" 0 "$(in_wine msiexec /x "$msi" /qn >/dev/null 2>&1; echo $?)"
  expect "$name: the system PATH after the upgrade's removal" "$before" "$(system_path)"
  bash "$here/harness/wine-prefix.sh" cleanup "$wine" "$work/$name/wine"
  rm -rf "$WINEPREFIX"
}

msi_case "64-bit MSI" win64 win64 'C:\Program Files\ROVANDEL' "$build64"
msi_case "32-bit MSI on 64-bit Windows" win64 win32 'C:\Program Files (x86)\ROVANDEL' "$build32"
msi_case "32-bit MSI" win32 win32 'C:\Program Files\ROVANDEL' "$build32"
exit $fail
