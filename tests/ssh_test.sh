#!/usr/bin/env bash
# rovandel in real logins to a loopback OpenSSH server, its output
# redirected to a file: over 127.0.0.1 and ::1 with a terminal, and
# without one (no login record).  Exit 77 (skipped) where sshd cannot be
# run here: not as root; under CI that is a failure instead.
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ] || [ ! -x "${SSHD:-/usr/sbin/sshd}" ]; then
  echo "SKIP: a loopback sshd that records logins needs root and openssh-server"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

. "$here/loopback-ssh.sh"
ssh_start || exit 1
trap ssh_stop EXIT

fail=0
check() { # name, option, address, expected output, expected status
  local out="$SSH_DIR/out" status
  rm -f "$out"
  ssh_login "$2" "$3" "exec '$exe' > '$out'"
  status=$?
  if [ "$status" = "$5" ] && cmp -s "$out" <(printf '%b' "$4"); then
    echo "ok   $1"
  else
    echo "FAIL $1: status $status (expected $5), output:"
    od -c "$out" 2>&1 | sed 's/^/  /'
    fail=1
  fi
}

check "IPv4 login with a terminal" -tt 127.0.0.1 'WTSClientAddress: 127.0.0.1\r\n' 0
check "IPv6 login with a terminal" -tt ::1 'WTSClientAddress: \r\n' 0
check "login without a terminal" -T 127.0.0.1 \
  '*** WTSQuerySessionInformation failed, error 7022\r\n*** Cannot determine if running on Console; not running test.\r\n' 1
exit $fail
