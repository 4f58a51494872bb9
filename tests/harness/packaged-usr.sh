#!/usr/bin/env bash
# Runs a command with the /usr of a root that a package was unpacked or
# installed into laid over the machine's /usr, read-only, in a private
# mount namespace: there the packaged program finds its libraries by the
# whole paths it names them by (/usr/lib/rovandel/...), as where it is
# installed, while the machine's own libraries and the tests' programs
# stay where they are.  Nothing is mounted outside the namespace, nothing
# is written to the root or the machine, and the overlay goes with the
# command's end.  Needs root.
#   packaged-usr.sh ROOT CMD...
set -u
root=$1
shift
exec unshare -m --propagation private bash -c \
  'mount -n -t overlay rovandel-usr -o "lowerdir=$1/usr:/usr" /usr || exit 1
  shift
  exec "$@"' packaged-usr "$root" "$@"
