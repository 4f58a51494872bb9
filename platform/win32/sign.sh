#!/usr/bin/env bash
# Signs a Windows executable or installer package in place with
# Authenticode (osslsigncode, SHA-256), with the release's certificate:
# ROVANDEL_SIGN_PKCS12 names a PKCS#12 file, ROVANDEL_SIGN_PASSWORD is its
# password, which reaches osslsigncode on a pipe, never on a command line;
# ROVANDEL_SIGN_TIMESTAMP, when set, is a timestamp server's URL.  Without
# one the signature carries the release's time (SOURCE_DATE_EPOCH).
#   sign.sh FILE
set -uo pipefail
file=$1
args=(sign -pkcs12 "$ROVANDEL_SIGN_PKCS12" -readpass /dev/stdin -h sha256 -n ROVANDEL
  -in "$file" -out "$file.signed")
if [ -n "${ROVANDEL_SIGN_TIMESTAMP:-}" ]; then
  args+=(-ts "$ROVANDEL_SIGN_TIMESTAMP")
else
  args+=(-time "${SOURCE_DATE_EPOCH:-0}")
fi
rm -f "$file.signed"
if ! log=$(printf '%s' "${ROVANDEL_SIGN_PASSWORD-}" | osslsigncode "${args[@]}" 2>&1); then
  rm -f "$file.signed"
  echo "sign.sh: signing $(basename "$file") failed:" >&2
  printf '%s\n' "$log" | sed 's/^/  /' >&2
  exit 1
fi
mv "$file.signed" "$file"
