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
  # needs FILE: the libraries FILE needs, in their order.  (On 64-bit ARM
  # the stack protector's guard is the loader's, which the program then
  # names too.)
  needs() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux-aarch64\.so\.1$' | words; }
  # run_path FILE: its run path, old-style or new.
  run_path() { readelf -d "$1" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p'; }
  # The program names its two libraries by their paths, so that the loader
  # opens each directly and searches no folder (a run path's folder, and a
  # dozen machine-specific ones under it); the C library first, found
  # through the loader's cache.
  expect "libraries rovandel needs, in the build tree" 'libc.so.6 $ORIGIN/libwtsapi32.so $ORIGIN/libkernel32.so' \
    "$(needs "$bin/rovandel")"
  expect "run path, in the build tree" "" "$(run_path "$bin/rovandel")"
  expect "libraries rovandel needs, to be installed" \
    'libc.so.6 $ORIGIN/../lib/rovandel/libwtsapi32.so $ORIGIN/../lib/rovandel/libkernel32.so' \
    "$(needs "$bin/../installed/bin/rovandel")"
  expect "run path, to be installed" "" "$(run_path "$bin/../installed/bin/rovandel")"
  # The libraries beside it are the shipped ones, not the link-only copies
  # named by path: the session library names kernel32 by the soname that
  # the loader matches to the kernel32 already loaded.
  expect "the libraries' sonames" "libkernel32.so libwtsapi32.so" \
    "$(for f in libkernel32.so libwtsapi32.so; do readelf -d "$bin/$f" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; done | words)"
  expect "libraries libwtsapi32.so needs" "libc.so.6 libkernel32.so" \
    "$(needs "$bin/libwtsapi32.so" | tr ' ' '\n' | sort | words)"
  # Nor is a run path of its own searched for what it loads from the
  # system (logind's library).
  expect "run path of libwtsapi32.so" "" "$(run_path "$bin/libwtsapi32.so")"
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
