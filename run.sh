#!/usr/bin/env bash
# Builds rovandel and runs it the way it is meant to run: inside a remote
# login.  As root it starts a throwaway OpenSSH server on loopback, logs in
# to it over 127.0.0.1 with a terminal, and runs rovandel there with its
# output redirected to a file, as a logon script would; the file and the
# exit status are shown.  As any other user it runs rovandel right here.
# Run as root, it first installs the Debian packages it needs.
set -euo pipefail
cd "$(dirname "$0")"

. tests/harness/need-packages.sh
packages=(cmake make g++)
# The loopback login is made only as root.
[ "$(id -u)" -eq 0 ] && packages+=(openssh-server openssh-client util-linux)
need_packages "${packages[@]}"

cmake --preset tool >/dev/null
cmake --build --preset tool -j "$(nproc)" >/dev/null
exe=$PWD/build/tool/bin/rovandel

if [ "$(id -u)" -ne 0 ]; then
  echo "Not root, so no loopback login: running rovandel in this session." >&2
  exec "$exe" "$@"
fi

# The login's records, and everything the server and the login make, stay
# in a private mount namespace.
. tests/harness/hermetic.sh
hermetic_enter "$@"
. tests/harness/loopback-ssh.sh
ssh_start
trap ssh_stop EXIT
out=$SSH_DIR/ipaddress.txt
set +e
ssh_login -tt 127.0.0.1 "exec '$exe' > '$out'"
status=$?
set -e
echo "rovandel > ipaddress.txt, in an SSH login over 127.0.0.1 (exit status $status):"
cat "$out"
