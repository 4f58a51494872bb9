#!/usr/bin/env bash
# A Wine prefix of the tests' own, and the folder the Wine tests run from.
# WINEPREFIX, WINEARCH (win32 or win64) and WINESERVER name the prefix, its
# architecture and the server program.
#   wine-prefix.sh setup WINE STAGE BUILD_DIR
#       puts rovandel.exe with the scripted wtsapi32.dll and its helpers in
#       STAGE/scripted, rovandel.exe alone in STAGE/plain, and makes the
#       prefix
#   wine-prefix.sh cleanup WINE STAGE
#       stops the prefix's server, then removes the prefix, the server's
#       folder under /tmp and STAGE
set -u
what=$1 wine=$2 stage=$3

# The folders of the prefix's servers: /tmp/wine-XXXXXX/server-DEV-INODE
# as Debian's Wine makes them, a new one each time a server starts (or
# /tmp/.wine-UID/server-DEV-INODE), the prefix's device and inode in
# hexadecimal.
server_dirs() {
  local dev inode
  read -r dev inode < <(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 0
  ls -d /tmp/wine-*/"$(printf 'server-%x-%x' "$dev" "$inode")" \
    "/tmp/.wine-$(id -u)/$(printf 'server-%x-%x' "$dev" "$inode")" 2>/dev/null
}

remove_server_dirs() {
  local dir
  for dir in "$@"; do
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null
  done
}

stop_server() {
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
}

case "$what" in
setup)
  build=$4
  if [ -d "$WINEPREFIX" ]; then
    stop_server
    remove_server_dirs $(server_dirs)
  fi
  rm -rf "$stage" && mkdir -p "$stage/scripted" "$stage/plain" || exit 1
  cp "$build/bin/rovandel.exe" "$build/doubles/wtsapi32.dll" "$build/doubles/misuse_driver.exe" \
    "$build/doubles/launch.exe" "$stage/scripted/" &&
    cp "$build/bin/rovandel.exe" "$stage/plain/" || exit 1
  WINEDEBUG=-all "$wine" wineboot -i >/dev/null 2>&1
  stop_server
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix at $WINEPREFIX" >&2; exit 1; }
  ;;
cleanup)
  stop_server
  dirs=$(server_dirs)
  rm -rf "$stage"
  # shellcheck disable=SC2086 # one folder a line, none with blanks
  remove_server_dirs $dirs
  ;;
esac
exit 0
