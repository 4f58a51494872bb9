#!/usr/bin/env bash
# The release built again from a copy of the same sources in another
# folder, some seconds later and under another umask, gives the same
# bytes as DIST for every file: the ZIPs (and so the programs in them), the MSIs, both
# architectures' Debian packages and RPMs, and the source archive; the
# two SHA256SUMS are the same, whole.  The copy has the checkout's
# tracked files as they are, changes not committed included (what the
# source archive holds), no .git, and the release's time that release.sh
# gave DIST.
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
  (cd "$root" && git ls-files -z --cached | while IFS= read -r -d '' file; do
    [ -f "$file" ] && printf '%s\0' "$file"
  done | xargs -0 cp --parents -t "$copy")
  epoch=$(git -C "$root" log -1 --format=%ct)
else
  (cd "$root" && tar --exclude=./build --exclude=./dist -cf - .) | tar -xf - -C "$copy"
  epoch=$(stat -c %Y "$root/CMakeLists.txt")
fi
sleep 2
if ! (umask 002 && SOURCE_DATE_EPOCH=$epoch bash "$copy/release.sh" "$work/dist") \
  > "$work/release.log" 2>&1; then
  echo "FAIL the second release:"
  tail -n 20 "$work/release.log"
  exit 1
fi
expect "the same SHA256SUMS, built again elsewhere" "$(words < "$dist/SHA256SUMS")" \
  "$(words < "$work/dist/SHA256SUMS")"
expect "files compared" 9 "$(wc -l < "$work/dist/SHA256SUMS")"
for file in "$dist"/*; do
  name=$(basename "$file")
  cmp -s "$file" "$work/dist/$name" || { echo "FAIL $name differs"; fail=1; }
done
exit $fail
