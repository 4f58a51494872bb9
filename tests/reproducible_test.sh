#!/usr/bin/env bash
# The release built again from a copy of the same sources in another
# folder, some seconds later, gives the same bytes as DIST for the ZIPs
# (and so the programs in them), the Debian package and the RPM.  (The
# MSIs are not compared: wixl gives each build a new package code and
# time.)  The copy has the sources as they are, changes not committed
# included, and the release's time that release.sh gave DIST.
#   reproducible_test.sh DIST
set -u
dist=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
. "$here/harness/expect.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-again-XXXXXX")
trap 'rm -rf "$work"' EXIT

copy=$work/sources
mkdir -p "$copy"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "$copy")
  epoch=$(git -C "$root" log -1 --format=%ct)
else
  (cd "$root" && tar --exclude=./build --exclude=./dist -cf - .) | tar -xf - -C "$copy"
  epoch=$(stat -c %Y "$root/CMakeLists.txt")
fi
sleep 2
if ! SOURCE_DATE_EPOCH=$epoch bash "$copy/release.sh" "$work/dist" > "$work/release.log" 2>&1; then
  echo "FAIL the second release:"
  tail -n 20 "$work/release.log"
  exit 1
fi
compared() { grep -E '\.(zip|deb|rpm)$' "$1/SHA256SUMS"; }
expect "the same files, built again elsewhere" "$(compared "$dist" | words)" \
  "$(compared "$work/dist" | words)"
expect "files compared" 4 "$(compared "$work/dist" | wc -l)"
exit $fail
