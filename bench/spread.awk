# Sums the system-call times of one `strace -f -y -T` log by what the
# calls were for: reading the login records, finding the terminal's line,
# the audit session's processes, the processes' own facts (their stat
# files: liveness and start, the ancestors; signals), and the rest
# (loading, the output).  Prints one line: milliseconds for each.
{
  t = $0
  if (!match(t, /<[0-9.]+>$/))
    next
  s = substr(t, RSTART + 1, RLENGTH - 2) * 1000
  if (t ~ /utmp/) what = "reading"
  else if (t ~ /\/sys\/dev\/char|\/dev\/pts|\/dev\/tty/) what = "terminal"
  else if (t ~ /sessionid|getdents64\(.*<\/proc>/) what = "session"
  else if (t ~ /(^|[ ])kill\(|\/proc\/[0-9]+\/stat/) what = "processes"
  else what = "other"
  sum[what] += s
  calls[what]++
}
END {
  n = split("reading terminal session processes other", order, " ")
  for (i = 1; i <= n; i++)
    printf "%s %.2f ms (%d calls)%s", order[i], sum[order[i]], calls[order[i]], i < n ? ", " : "\n"
}
