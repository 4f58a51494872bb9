#!/usr/bin/env bash
# Makes the root the Linux release programs are linked against: Debian 11's
# C library (glibc 2.31), whose symbol versions every system of glibc 2.28
# on accepts, for one architecture, from the Debian archive with
# mmdebstrap, once: it is kept in CACHE, named by what goes into it.  Its
# absolute symbolic links are made relative, so that the linker finds their
# targets inside the root and not on this machine.  Prints the root's path.
#   sysroot.sh ARCH CACHE          (ARCH: amd64 or arm64)
set -euo pipefail
arch=$1 cache=$2
suite=bullseye packages=libc6-dev
key=$(printf '%s\n' "$suite" "$arch" "$packages" | sha256sum | cut -c1-16)
root=$cache/sysroot-$suite-$arch-$key
if [ ! -d "$root" ]; then
  mkdir -p "$cache"
  rm -rf "$cache/sysroot-$suite-$arch"-* "$cache/.new-sysroot-$arch"
  # Unpacked only: no package's scripts run, so another architecture's
  # root needs no emulator.
  mmdebstrap --quiet --variant=extract --architectures="$arch" --include="$packages" \
    "$suite" "$cache/.new-sysroot-$arch" http://deb.debian.org/debian >&2
  find "$cache/.new-sysroot-$arch" -type l -lname '/*' -printf '%P\n' | while IFS= read -r link; do
    target=$(readlink "$cache/.new-sysroot-$arch/$link")
    ln -sfn "$(realpath -sm --relative-to="/$(dirname "$link")" "$target")" "$cache/.new-sysroot-$arch/$link"
  done
  mv "$cache/.new-sysroot-$arch" "$root"
fi
echo "$root"
