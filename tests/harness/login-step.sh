#!/bin/sh
# What the login tests run inside a login, so that the commands they send
# stay short:
#   login-step.sh report EXE DIR   runs EXE, its output redirected to
#                                  DIR/out, then writes its status to
#                                  DIR/status
#   login-step.sh await DIR        waits (20 s at most) for DIR/status
#   login-step.sh after FILE EXE DIR   waits for FILE, then reports
set -u
await() { # file
  n=0
  while [ ! -e "$1" ] && [ $n -lt 200 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  [ -e "$1" ]
}
case "$1" in
report)
  "$2" > "$3/out"
  echo $? > "$3/status.new" && mv "$3/status.new" "$3/status"
  ;;
await)
  await "$2/status"
  ;;
after)
  await "$2" && exec sh "$0" report "$3" "$4"
  ;;
esac
