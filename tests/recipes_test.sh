#!/usr/bin/env bash
# Runs each logon-script recipe of the Windows README in Wine's own
# cmd.exe, beside rovandel.exe and the scripted wtsapi32.dll, for a remote
# IPv4 session, a remote session without an address to give, the console,
# a failed address query and an unknown session; compares what the script
# ends with: the variable (or that it is undefined), the error level and
# the file written, as bytes.  WINEPREFIX and WINEARCH name the prefix.
#   recipes_test.sh WINE FOLDER README.txt
set -u
wine=$1 folder=$2 readme=$3
export WINEDEBUG=-all WINEDLLOVERRIDES=wtsapi32=n

# The recipes: each indented block of the README that starts with
# "rem Recipe:", its indentation removed; written to recipe-N.cmd.
rm -f "$folder"/recipe-*.cmd
awk -v dir="$folder" '
  { sub(/\r$/, "") }
  /^    rem Recipe:/ { n++; on = 1 }
  on && /^    / { sub(/^    /, ""); print > (dir "/recipe-" n ".cmd"); next }
  { on = 0 }' "$readme"
count=$(ls "$folder"/recipe-*.cmd 2>/dev/null | wc -l)
if [ "$count" != 3 ]; then
  echo "FAIL expected 3 recipes in $readme, found $count"
  exit 1
fi

# What each script shows at its end: the first recipe's error level and
# file, the second's variable, the third's saved error level and variable.
epilogue() {
  echo '@echo off'
  case $1 in
  1) echo 'echo ERRORLEVEL=%ERRORLEVEL%'
     echo 'type "%TEMP%\ipaddress.txt"'
     echo 'del "%TEMP%\ipaddress.txt"' ;;
  3) echo 'echo RESULT=%RESULT%' ;;
  esac
  [ "$1" = 1 ] || echo 'if defined CLIENTIP (echo CLIENTIP=[%CLIENTIP%]) else (echo CLIENTIP undefined)'
}

fail=0
run() { # recipe number, case name, station, address, expected (printf %b)
  local script="$folder/run.cmd" out
  { echo '@echo off'; echo 'set CLIENTIP=123'; cat "$folder/recipe-$1.cmd"; epilogue "$1"; } |
    sed 's/$/\r/' > "$script"
  out=$(cd "$folder" && WTS_TEST_STATION=$3 WTS_TEST_ADDRESS=$4 "$wine" cmd /c run.cmd \
    2>/dev/null | od -An -c)
  if [ "$out" = "$(printf '%b' "$5" | od -An -c)" ]; then
    echo "ok   recipe $1, $2"
  else
    echo "FAIL recipe $1, $2; output:"
    printf '%s\n' "$out"
    fail=1
  fi
}

remote=name:RDP-Tcp#0 v4=2:0000c0a8008d v6=23:000020010db8000000000000000000000001
console=name:Console
line='WTSClientAddress: 192.168.0.141\r\n'
notice='\r\n*** This test cannot be run on the Console WinStation.\r\n*** Log in with a Terminal RDP Client and run the test again.\r\n'
unknown='*** WTSQuerySessionInformation failed, error 5\r\n*** Cannot determine if running on Console; not running test.\r\n'
nl='\r\n'

run 1 "remote IPv4" $remote $v4 "ERRORLEVEL=0$nl$line"
run 1 "console" $console $v4 "ERRORLEVEL=1$nl$notice"
run 1 "unknown session" fail:5 $v4 "ERRORLEVEL=1$nl$unknown"

run 2 "remote IPv4" $remote $v4 "CLIENTIP=[192.168.0.141]$nl"
run 2 "remote, no address to give" $remote $v6 "CLIENTIP undefined$nl"
run 2 "console" $console $v4 "CLIENTIP undefined$nl"
run 2 "failed address query" $remote fail:1168 "CLIENTIP undefined$nl"

run 3 "remote IPv4" $remote $v4 "Connected from 192.168.0.141.${nl}RESULT=0${nl}CLIENTIP=[192.168.0.141]$nl"
run 3 "remote, no address to give" $remote $v6 \
  "A remote session without a known address.${nl}RESULT=0${nl}CLIENTIP undefined$nl"
run 3 "console" $console $v4 \
  "Not a remote session, or the session is unknown.${nl}RESULT=1${nl}CLIENTIP undefined$nl"
run 3 "unknown session" fail:5 $v4 \
  "Not a remote session, or the session is unknown.${nl}RESULT=1${nl}CLIENTIP undefined$nl"
run 3 "failed address query" $remote fail:1168 \
  "A remote session without a known address.${nl}RESULT=0${nl}CLIENTIP undefined$nl"
rm -f "$folder"/recipe-*.cmd "$folder/run.cmd"
exit $fail
