#!/usr/bin/env bash
# Makes a Debian root for the container tests with mmdebstrap, from the
# Debian archive, once: it is kept in CACHE, named by the suite and a hash
# of what goes into it, so that a change to the list makes a new one.  An
# older root stays (another run, of another tree, may be using it): the
# cache's roots are removed by hand.  Prints the root's path.
#   debian-root.sh SUITE CACHE
set -euo pipefail
suite=$1 cache=$2
# tigervnc-standalone-server: xrdp's Xvnc backend, and VNC desktops of their
# own (the tigervncserver@ unit); tmux and screen for the multiplexers;
# python3 and its D-Bus module for GNOME's stand-ins; in Debian 12, whose
# x2go is the one measured, x2goserver and its client pyhoca-cli, which
# draws on a display of xvfb's, and strace, which counts the passes over
# the login records in the multiplexers' windows.
packages=systemd,systemd-sysv,dbus,libpam-systemd,openssh-server,login,passwd,xrdp,xorgxrdp,xterm,tigervnc-standalone-server,tmux,screen,python3,python3-dbus
[ "$suite" = bookworm ] && packages+=,x2goserver,pyhoca-cli,xvfb,xauth,strace
# xrdp reads its TLS key only as a member of ssl-cert; the remote desktop
# users' passwords are set when the container boots.  rovtest2 and
# rovtest3 are two more remote desktop users, rovxvnc one of xrdp's Xvnc
# backend, rovvnc the owner of a VNC desktop.
customize='chroot "$1" usermod -aG ssl-cert xrdp && for user in rovtest rovtest2 rovtest3 rovxvnc rovvnc; do chroot "$1" useradd -m -s /bin/sh $user; done'
key=$(printf '%s\n' "$suite" "$packages" "$customize" | sha256sum | cut -c1-16)
root=$cache/$suite-$key
if [ ! -d "$root" ]; then
  mkdir -p "$cache"
  new=$(mktemp -d "$cache/.new-$suite-XXXXXX")
  trap 'rm -rf "$new"' EXIT
  trap 'exit 1' INT TERM
  mmdebstrap --quiet --variant=apt --include="$packages" --customize-hook="$customize" \
    "$suite" "$new" http://deb.debian.org/debian >&2
  # (Another run may have made the same root meanwhile.)
  mv -T "$new" "$root" 2>/dev/null || [ -d "$root" ]
fi
echo "$root"
