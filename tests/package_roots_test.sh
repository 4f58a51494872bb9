#!/usr/bin/env bash
# The amd64 Debian package in fresh roots of Debian 11, 12 and 13 (made
# once with mmdebstrap, minbase, and kept in CACHE): installed with apt,
# run in a login there (a record of its terminal naming a client, written
# into the root's own records), run where /proc is not mounted (a chroot
# as an early boot script has it: it starts, and answers with its failure
# lines on standard output alone), then purged, leaving the root as it
# was.  Each run is in a copy of the root, in a private mount namespace,
# so nothing mounted stays behind and the kept roots stay unchanged.
#   package_roots_test.sh DIST [CACHE]
set -u
dist=$(cd "$1" && pwd)
cache=${2:-${ROVANDEL_TEST_CACHE:-/var/cache/rovandel-tests}}
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' "$here/../CMakeLists.txt")
. "$here/harness/expect.sh"
[ "$(id -u)" = 0 ] || skip "needs root (chroot and mounts)"
command -v mmdebstrap >/dev/null || skip "needs mmdebstrap"
package=$dist/rovandel_${version}_amd64.deb
work=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-roots-XXXXXX")
trap 'rm -rf "$work"' EXIT

# root SUITE: the kept minbase root of SUITE, made once.
root() {
  local key dir
  key=$(printf '%s\n' "$1" minbase | sha256sum | cut -c1-16)
  dir=$cache/minbase-$1-$key
  if [ ! -d "$dir" ]; then
    mkdir -p "$cache"
    rm -rf "$cache/minbase-$1"-* "$cache/.new-minbase-$1"
    mmdebstrap --quiet --variant=minbase "$1" "$cache/.new-minbase-$1" http://deb.debian.org/debian >&2 ||
      return 1
    mv "$cache/.new-minbase-$1" "$dir"
  fi
  echo "$dir"
}

# shown: the input's bytes, every line end and carriage return visible.
shown() { sed -n l | words; }

# in_root DIR SCRIPT: runs SCRIPT with bash in a private mount namespace,
# DIR given as $1 and the package as $2.
in_root() { unshare -m --propagation private bash -c "$2" in_root "$1" "$package"; }

for suite in bullseye bookworm trixie; do
  base=$(root $suite) || { expect "$suite root made" yes no; continue; }
  copy=$work/$suite
  cp -a "$base" "$copy"
  # (apt's caches, logs and lists aside.)
  listing() { (cd "$copy" && find . \( -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt/lists \) -prune -o -print |
    LC_ALL=C sort); }
  before=$(listing)
  cp "$package" "$copy/tmp/rovandel.deb"
  out=$(in_root "$copy" 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
    chroot "$1" apt-get install -y -q --no-install-recommends /tmp/rovandel.deb' 2>&1)
  expect "$suite: the package installs with apt" "0 install ok installed" \
    "$?$(chroot "$copy" dpkg-query -W -f ' ${Status}' rovandel 2>/dev/null)"
  [ $? = 0 ] || printf '%s\n' "$out" | tail -n 5

  # A login: its terminal's record in the root's records, made by the
  # login's shell, whose child the program is.
  : > "$copy/run/utmp"
  in_root "$copy" 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
    script -qec "sh -c '\''/usr/bin/python3 '"$here"'/harness/record.py add \"$1/run/utmp\" r\$\$ \$(tty | sed s,^/dev/,,) \$\$ 192.0.2.7 \$(date +%s) &&
      chroot \"$1\" /usr/bin/rovandel > \"$1/tmp/out\" 2> \"$1/tmp/err\"; echo \$? > \"$1/tmp/status\"'\''" /dev/null' \
    >/dev/null 2>&1 < /dev/null
  expect "$suite: in a login it prints the client, status 0, nothing on standard error" \
    "$(printf 'WTSClientAddress: 192.0.2.7\r\n' | shown) 0 " \
    "$(shown < "$copy/tmp/out") $(cat "$copy/tmp/status") $(cat "$copy/tmp/err")"

  # No /proc: it starts, and says that the session is not known.
  chroot "$copy" /usr/bin/rovandel > "$work/out" 2> "$work/err"
  status=$?
  expect "$suite: without /proc, its failure lines, status 1, nothing on standard error" \
    "$(printf '*** WTSQuerySessionInformation failed, error 7022\r\n*** Cannot determine if running on Console; not running test.\r\n' |
      shown) 1 " "$(shown < "$work/out") $status $(cat "$work/err")"

  chroot "$copy" dpkg --purge rovandel > "$work/purge" 2>&1
  rm -f "$copy/tmp/rovandel.deb" "$copy/tmp/out" "$copy/tmp/err" "$copy/tmp/status" "$copy/run/utmp"
  expect "$suite: purged, the root's files are as before" "0 " \
    "$? $(diff <(printf '%s\n' "$before") <(listing) | grep '^[<>]' | words)"
  rm -rf "$copy"
done
exit $fail
