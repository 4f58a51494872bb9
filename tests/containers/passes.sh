#!/bin/sh
# Runs the tool in the container under strace, as window.sh runs it: its
# output into /results/CASE.out, its status into /results/CASE.status
# (written last), and into /results/CASE.passes how many passes it made
# over the login records, a pass being a read of the file from its start
# (offset 0).
#   passes.sh CASE
strace -f -qq -e trace=pread64,read -P /run/utmp -o "/results/$1.trace" \
  /opt/rovandel/rovandel > "/results/$1.out"
status=$?
grep -cE ', 0\) += ' "/results/$1.trace" > "/results/$1.passes"
echo "$status" > "/results/$1.status"
