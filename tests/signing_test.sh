#!/usr/bin/env bash
# Signing a release: a throwaway certificate authority and code-signing
# certificate made here with openssl (no key is kept anywhere but this
# test's folder), the release built with it; each rovandel.exe and MSI
# verifies against that authority, and fails against another and with a
# byte changed; the signed programs keep their version resource and give
# the same bytes and statuses under Wine as the build tree's for every
# scenario of the table; a wrong password, or a signature required
# without a certificate, stops the release with its reason and leaves no
# folder of files.
#   signing_test.sh WINDOWS_BUILD_DIR WINDOWS32_BUILD_DIR POSIX_BUILD_DIR
set -u
build64=$(cd "$1" && pwd) build32=$(cd "$2" && pwd) posix=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
version=$(sed -n 's/^project(rovandel VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
. "$here/harness/expect.sh"
for program in openssl osslsigncode wine unzip; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-signing-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# authority NAME: a certificate authority of the test's own.
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
    -subj "/CN=ROVANDEL test authority $1" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
authority ca && authority other || { echo "FAIL no test authority"; exit 1; }
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' > signer.ext
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=ROVANDEL test signer" 2>/dev/null &&
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile signer.ext -out signer.pem 2>/dev/null || { echo "FAIL no test certificate"; exit 1; }
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
printf '%s' "$password" | openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem \
  -out signer.p12 -passout stdin || { echo "FAIL no PKCS#12 file"; exit 1; }

# release NAME [VAR=VALUE...]: release.sh into NAME with the settings given.
release() {
  local name=$1
  shift
  env "$@" SOURCE_DATE_EPOCH="$(date +%s)" bash "$root/release.sh" "$work/$name" \
    > "$work/$name.log" 2>&1
}

expect "a release signed" 0 "$(release signed ROVANDEL_SIGN_PKCS12="$work/signer.p12" \
  ROVANDEL_SIGN_PASSWORD="$password"; echo $?)"
expect "its last line" "signed: rovandel.exe and the MSIs, with signer.p12" \
  "$(tail -n 1 "$work/signed.log")"
expect "the password in its output" "" "$(grep -c -F "$password" "$work/signed.log" | grep -v '^0$')"

verify() { osslsigncode verify -CAfile "$2" -in "$1" >/dev/null 2>&1 && echo passes || echo fails; }
for arch in win64 win32; do
  mkdir -p "$arch"
  unzip -q "$work/signed/rovandel-$version-$arch.zip" -d "$arch"
  exe=$arch/rovandel.exe msi=$work/signed/rovandel-$version-$arch.msi
  expect "$arch rovandel.exe, signed" passes "$(verify "$exe" ca.pem)"
  expect "$arch MSI, signed" passes "$(verify "$msi" ca.pem)"
  expect "$arch rovandel.exe, another authority" fails "$(verify "$exe" other.pem)"
  expect "$arch MSI, another authority" fails "$(verify "$msi" other.pem)"
  for file in "$exe" "$msi"; do
    cp "$file" "$arch/changed"
    # One byte flipped in the middle: in the code, or the package's data.
    offset=$(($(stat -c %s "$file") / 3))
    printf "\\x$(printf %02x $(( $(od -An -tu1 -j "$offset" -N1 "$file") ^ 255 )))" |
      dd of="$arch/changed" bs=1 seek="$offset" conv=notrunc status=none
    expect "$arch $(basename "$file"), a byte changed" fails "$(verify "$arch/changed" ca.pem)"
  done
  unsigned=$work/$arch/unsigned.exe
  osslsigncode remove-signature -in "$exe" -out "$unsigned" >/dev/null 2>&1
  size=$(stat -c %s "$unsigned")
  expect "$arch rovandel.exe without its certificate table at most 24 KiB" yes \
    "$([ "$size" -le 24576 ] && echo yes || echo "no, $size bytes")"
  wine_arch=$arch build=$([ $arch = win64 ] && echo "$build64" || echo "$build32")
  if /usr/bin/python3 "$here/resources_test.py" "$exe" "$version" "$wine_arch" > "$arch/resources" 2>&1
  then
    echo "ok   $arch rovandel.exe, signed, keeps its version resource"
  else
    echo "FAIL $arch rovandel.exe, signed: its version resource:"
    cat "$arch/resources"
    fail=1
  fi

  # The scenario table under Wine, with the signed program in place of
  # the build tree's.
  stage=$work/$arch/wine prefix=$work/$arch/prefix
  export WINEPREFIX=$prefix WINEARCH=$wine_arch
  export WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
  bash "$here/harness/wine-prefix.sh" setup "$(command -v wine)" "$stage" "$build" || { fail=1; continue; }
  cp "$exe" "$stage/scripted/rovandel.exe" && cp "$exe" "$stage/plain/rovandel.exe"
  if "$posix/bin/scenario_test" --gtest_brief=1 ROVANDEL_TARGET=wine \
    ROVANDEL_LAUNCHER="$(command -v wine)" ROVANDEL_EXE="$stage/scripted/rovandel.exe" \
    ROVANDEL_MISUSE="$stage/scripted/misuse_driver.exe" ROVANDEL_LAUNCH="$stage/scripted/launch.exe" \
    "ROVANDEL_ENV=WINEPREFIX=$prefix|WINEARCH=$wine_arch|WINEDEBUG=-all|WINEDLLOVERRIDES=wtsapi32=n" \
    ROVANDEL_FIXTURES="$here/fixtures" ROVANDEL_PLAIN_EXE="$stage/plain/rovandel.exe" \
    "ROVANDEL_PLAIN_ENV=WINEPREFIX=$prefix|WINEARCH=$wine_arch|WINEDEBUG=-all" \
    > "$arch/scenarios" 2>&1; then
    echo "ok   $arch rovandel.exe, signed, passes every scenario under Wine"
  else
    echo "FAIL $arch rovandel.exe, signed, under Wine:"
    tail -n 30 "$arch/scenarios"
    fail=1
  fi
  bash "$here/harness/wine-prefix.sh" cleanup "$(command -v wine)" "$stage"
  rm -rf "$prefix"
done

expect "a wrong password stops the release" "1 no files" \
  "$(release wrong ROVANDEL_SIGN_PKCS12="$work/signer.p12" ROVANDEL_SIGN_PASSWORD="not-$password"
    echo "$? $([ -e "$work/wrong" ] && echo files || echo no files)")"
expect "its reason" 1 "$(grep -c 'signing rovandel.exe failed' "$work/wrong.log")"
expect "a signature required without a certificate" "1 no files" \
  "$(release required ROVANDEL_REQUIRE_SIGNING=1 ROVANDEL_SIGN_PKCS12=
    echo "$? $([ -e "$work/required" ] && echo files || echo no files)")"
expect "its reason" "release: ROVANDEL_REQUIRE_SIGNING=1, but no certificate was given (ROVANDEL_SIGN_PKCS12)" \
  "$(tail -n 1 "$work/required.log")"
exit $fail
