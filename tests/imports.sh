#!/usr/bin/env bash
# Checks what a built program binds when it is loaded, and what its
# libraries export.
#   imports.sh posix BIN_DIR     rovandel, libwtsapi32.so, libkernel32.so
#   imports.sh win64|win32 BUILD_DIR TOOL_PREFIX   rovandel.exe of that build
set -u
. "$(dirname "$0")/harness/expect.sh"

case "$1" in
posix)
  bin=$2
  # (On 64-bit ARM the stack protector's guard is the loader's, which the
  # program then names too.)
  expect "libraries rovandel needs" "libc.so.6 libkernel32.so libwtsapi32.so" \
    "$(readelf -d "$bin/rovandel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux-aarch64\.so\.1$' | sort | words)"
  # One folder each: the loader searches every run path folder, and a
  # dozen folders under each, for the C library too.
  expect "run path, in the build tree" '$ORIGIN' \
    "$(readelf -d "$bin/rovandel" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  expect "run path, to be installed" '$ORIGIN/../lib/rovandel' \
    "$(readelf -d "$bin/../installed/bin/rovandel" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  # Bound as the process starts where that costs next to nothing.
  expect "bound now" "rovandel:NOW libkernel32.so:NOW libwtsapi32.so:lazy" \
    "$(for f in rovandel libkernel32.so libwtsapi32.so; do
      printf '%s:%s\n' $f "$(readelf -d "$bin/$f" | grep -q 'FLAGS_1.*NOW' && echo NOW || echo lazy)"; done | words)"
  expect "session API bound at load time" "WTSFreeMemory WTSQuerySessionInformationW" \
    "$(nm -D --undefined-only "$bin/rovandel" | awk '{print $2}' | grep '^WTS' | sort | words)"
  expect "no run-time look-up" "" \
    "$(nm -D --undefined-only "$bin/rovandel" | awk '{print $2}' | grep -E '^dl(open|sym)' | words)"
  expect "libwtsapi32.so exports" "WTSFreeMemory WTSQuerySessionInformationW" \
    "$(nm -D --defined-only "$bin/libwtsapi32.so" | awk '$2 == "T" {print $3}' | sort | words)"
  expect "libkernel32.so exports" "GetLastError SetLastError" \
    "$(nm -D --defined-only "$bin/libkernel32.so" | awk '$2 == "T" {print $3}' | sort | words)"
  ;;
win64 | win32)
  build=$2 tools=$3
  exe=$build/bin/rovandel.exe
  table=$("$tools-objdump" -p "$exe")
  dll_imports() { # the functions imported from DLL $1
    printf '%s\n' "$table" | awk -v dll="$1" '
      /DLL Name:/ { on = (tolower($3) == tolower(dll)); next }
      on && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }
      on && NF == 0 { on = 0 }' | sort
  }
  expect "DLLs imported" "KERNEL32.dll msvcrt.dll WTSAPI32.dll" \
    "$(printf '%s\n' "$table" | sed -n 's/.*DLL Name: //p' | words)"
  expect "session API from WTSAPI32.dll" "WTSFreeMemory WTSQuerySessionInformationW" \
    "$(dll_imports WTSAPI32.dll | words)"
  expect "writers from msvcrt.dll" "printf wprintf" \
    "$(dll_imports msvcrt.dll | grep -E '^w?printf$' | words)"
  expect "GetLastError from KERNEL32.dll" "GetLastError" \
    "$(dll_imports KERNEL32.dll | grep -x GetLastError)"
  expect "no C99 replacements of the writers" "" \
    "$(printf '%s\n' "$table" | grep -oE '__mingw_[a-z]*printf' | words)"
  # The 32-bit start files look for the compiler's unwinder DLL by name
  # (libgcc_s_dw2-1.dll, never there, since the program links libgcc
  # statically): that is the whole of these imports, and the program's own
  # code looks nothing up.
  lookups=""
  [ "$1" = win32 ] && lookups="FreeLibrary GetModuleHandleA GetProcAddress LoadLibraryA"
  expect "run-time look-up by the start files only" "$lookups" \
    "$(dll_imports KERNEL32.dll | grep -E '^(LoadLibrary|GetProcAddress|GetModuleHandle|FreeLibrary)' | words)"
  expect "no run-time look-up in the program's own code" "" \
    "$("$tools-nm" -u "$build"/CMakeFiles/rovandel.dir/src/*.obj |
      grep -oE 'LoadLibrary[A-Za-z]*|GetProcAddress|GetModuleHandle[A-Za-z]*' | sort -u | words)"
  ;;
*)
  echo "usage: imports.sh posix BIN_DIR | win64|win32 BUILD_DIR TOOL_PREFIX" >&2
  exit 2
  ;;
esac
exit $fail
