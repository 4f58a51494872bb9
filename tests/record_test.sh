#!/usr/bin/env bash
# The login records tests/harness/record.py writes, read back through each
# architecture's own C library (its struct utmpx): x86-64's with this
# machine's compiler, aarch64's with Debian's cross compiler under
# qemu-user.  A record added, then ended, reads back with the fields it
# was written with, on each.
#   record_test.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness/expect.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-record-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat > "$work/reader.cpp" <<'CODE'
#include <cstdio>
#include <utmpx.h>
int main(int, char **argv) {
  FILE *f = std::fopen(argv[1], "rb");
  struct utmpx u;
  while (f && std::fread(&u, sizeof u, 1, f) == 1)
    std::printf("%d %d %.32s %.4s %.32s %.256s %ld %08x\n", u.ut_type, u.ut_pid, u.ut_line, u.ut_id,
                u.ut_user, u.ut_host, static_cast<long>(u.ut_tv.tv_sec),
                static_cast<unsigned>(u.ut_addr_v6[0]));
  return f ? 0 : 1;
}
CODE
# record MACHINE ARGS...: record.py as it runs on MACHINE.
record() {
  local machine=$1
  shift
  /usr/bin/python3 -c 'import platform, runpy, sys
machine = sys.argv.pop(1)
platform.machine = lambda: machine
sys.argv.pop(0)
runpy.run_path(sys.argv[0], run_name="__main__")' "$machine" "$here/harness/record.py" "$@"
}

for machine in x86_64 aarch64; do
  if [ $machine = x86_64 ]; then
    compiler=g++ launcher=()
  else
    compiler=aarch64-linux-gnu-g++ launcher=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
    if ! command -v $compiler qemu-aarch64 >/dev/null 2>&1; then
      echo "skip $machine: $compiler or qemu-aarch64 is not installed"
      [ -n "${CI:-}" ] && fail=1
      continue
    fi
  fi
  $compiler -o "$work/reader-$machine" "$work/reader.cpp" || { fail=1; continue; }
  records=$work/records-$machine
  : > "$records"
  record $machine add "$records" ts/9 pts/9 4242 192.0.2.66 1700000000
  record $machine add "$records" ts/8 pts/8 4343 thin42 1700000100
  expect "$machine records added" "7 4242 pts/9 ts/9 ghost 192.0.2.66 1700000000 420200c0
7 4343 pts/8 ts/8 ghost thin42 1700000100 00000000" "$("${launcher[@]}" "$work/reader-$machine" "$records")"
  record $machine end "$records" ts/9
  expect "$machine record ended" "8 4242 pts/9 ts/9 ghost 192.0.2.66 1700000000 420200c0
7 4343 pts/8 ts/8 ghost thin42 1700000100 00000000" "$("${launcher[@]}" "$work/reader-$machine" "$records")"
done
exit $fail
