#!/usr/bin/env bash
# Installs the build into a new prefix and checks that the installed
# program finds its own libraries there, and that the man page is in place.
#   install_test.sh BUILD_DIR
set -eu
prefix=$(mktemp -d /tmp/rovandel-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null

expected="bin/rovandel
lib/rovandel/libkernel32.so
lib/rovandel/libwtsapi32.so
share/man/man1/rovandel.1"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
if [ "$actual" != "$expected" ]; then
  printf 'FAIL installed files:\n%s\n' "$actual"
  exit 1
fi

# (A library the program names by its path is listed by that path alone.)
resolved=$(ldd "$prefix/bin/rovandel" | awk '/lib(wtsapi32|kernel32)/ {print ($2 == "=>" ? $3 : $1)}' |
  xargs realpath | sort)
if [ "$resolved" != "$(printf '%s\n' "$prefix/lib/rovandel/libkernel32.so" "$prefix/lib/rovandel/libwtsapi32.so")" ]; then
  printf 'FAIL libraries resolved to:\n%s\n' "$resolved"
  exit 1
fi
echo "ok   installed: $(echo $actual)"
