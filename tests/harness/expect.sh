# Functions the shell tests share.  Source this file.
#
#   expect WHAT EXPECTED ACTUAL   prints "ok" or "FAIL" with both; a
#                                 failure sets fail=1
#   words                         joins its input's lines with blanks
#   skip REASON                   exits 77 (skipped), or 1 under CI
#   wait_until TENTHS CMD...      runs CMD every tenth of a second until it
#                                 succeeds, TENTHS times at most; fails when
#                                 it never did

fail=0

expect() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  else
    printf 'ok   %s: %s\n' "$1" "$3"
  fi
}

words() { tr '\n' ' ' | sed 's/ $//'; }

skip() {
  echo "SKIP: $1"
  [ -n "${CI:-}" ] && exit 1
  exit 77
}

# need_logind_cgroups: sets cgroot to where the unified cgroup hierarchy is
# mounted, for a test that makes logind's state there, and skips where
# there is none or no logind library.
need_logind_cgroups() {
  local dir
  cgroot=
  for dir in /sys/fs/cgroup /sys/fs/cgroup/unified; do
    [ "$(stat -fc %T "$dir" 2>/dev/null)" = cgroup2fs ] && cgroot=$dir && break
  done
  [ -n "$cgroot" ] || skip "no unified cgroup hierarchy is mounted"
  ldconfig -p | grep -q 'libsystemd\.so\.0 ' || skip "libsystemd0 is not installed"
}

# expect_run WHAT OUTPUT STATUS ACTUAL_STATUS FILE: whether a run ended with
# STATUS and wrote exactly OUTPUT (printf %b) to FILE; shows the bytes it
# wrote when not.
expect_run() {
  if [ "$4" = "$3" ] && cmp -s "$5" <(printf '%b' "$2"); then
    echo "ok   $1"
  else
    echo "FAIL $1: status '$4' (expected $3), output:"
    od -c "$5" 2>&1 | sed 's/^/  /'
    fail=1
  fi
}

wait_until() {
  local tries=$1 n
  shift
  for n in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
