#!/bin/sh
# Runs in a tmux or screen window in the container: for each case named,
# waits for /results/go.CASE, then runs the tool, its output into
# /results/CASE.out and its status into /results/CASE.status; a case
# named passes-* runs it under strace (passes.sh), its passes over the
# login records counted.
#   window.sh CASE...
for name in "$@"; do
  while [ ! -e "/results/go.$name" ]; do
    sleep 0.1
  done
  case $name in
    passes-*) sh /results/passes.sh "$name" ;;
    *)
      /opt/rovandel/rovandel > "/results/$name.out"
      echo $? > "/results/$name.status"
      ;;
  esac
done
exec sleep 600
