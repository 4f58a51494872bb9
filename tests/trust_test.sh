#!/usr/bin/env bash
# rovandel in a desktop of a user U while another local user M tries to
# choose what it says, the whole output and the exit status compared.
# The scenes are real-shaped, of tests/harness/desktop-scene.py: an X
# server holds its display socket and writes its lock file, a viewer is
# sent the desktop, and xrdp (the account named xrdp) listens on 3389 and
# connects into the desktop; the clients on other computers are in a
# network namespace of their own ("far", 10.200.0.0/24 over a veth).
#   - VNC: a bare connection and a viewer at its password prompt are no
#     viewers, beside U's viewer or alone; run in another network
#     namespace, or where the server may take TLS security types, the
#     desktop's client is unknown;
#   - a lock file of M's naming U's web server, and M's listener on the
#     display's abstract socket name, name no X server;
#   - xrdp with the Xvnc backend: M's connection into Xvnc's port and M's
#     own listener on xrdp's port number are nobody's; a client whose
#     network dropped (xrdp's goodbye never acknowledged) has left.
# Logind's state is made as in logind_test.sh.  All of it runs in
# tests/harness/hermetic.sh's namespaces, with a network namespace and a
# /tmp of its own; the cgroups go at the end.  Exit 77 (skipped) where it
# cannot run; under CI a failure.
#   trust_test.sh EXE
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness/expect.sh"
[ "$(id -u)" -eq 0 ] || skip "other users' sockets and cgroups need root"
need_logind_cgroups
for program in /usr/bin/python3 /usr/bin/setpriv /usr/bin/nsenter /sbin/ip; do
  [ -x "$program" ] || skip "$program is not installed"
done
if [ -z "${ROVANDEL_TRUST_NET:-}" ]; then
  ROVANDEL_TRUST_NET=1 exec unshare --net bash "$0" "$@"
fi
. "$here/harness/hermetic.sh"
hermetic_enter "$@"

# The test's own /tmp hides a checkout or a build under the machine's:
# the program with its libraries, and the tests' scripts, are taken along
# into the private /run first.
case $exe in /tmp/*)
  mkdir -p /run/trust-bin && cp -a "$(dirname "$exe")"/. /run/trust-bin/ || exit 1
  exe=/run/trust-bin/$(basename "$exe") ;;
esac
case $here in /tmp/*)
  mkdir -p /run/trust-tests && cp -a "$here"/. /run/trust-tests/ || exit 1
  here=/run/trust-tests ;;
esac
mkdir -m 1777 /run/tmp && mount -n --bind /run/tmp /tmp || exit 1
export TMPDIR=/tmp HOME=/run
work=$(mktemp -d /tmp/trust-XXXXXX) && chmod 755 "$work"
slice=$cgroot/rovandel-trust-${HERMETIC_TMP##*-}.slice
cleanup() {
  local scope
  for scope in "$slice"/*/; do
    [ -d "$scope" ] && rmdir "$scope"
  done
  [ -d "$slice" ] && rmdir "$slice"
}
trap cleanup EXIT
mkdir "$slice" /run/systemd /run/systemd/sessions || exit 1

U=64081 M=64082
xrdp=$(getent passwd xrdp | cut -d: -f3)
if [ -z "$xrdp" ]; then
  xrdp=64083
  echo "xrdp:x:$xrdp:$xrdp::/nonexistent:/usr/sbin/nologin" >> /etc/passwd
fi

# The far network: another computer's addresses.
ip link set lo up
unshare --net sleep infinity &
far=$!
wait_until 50 sh -c "[ \"\$(readlink /proc/$far/ns/net)\" != \"\$(readlink /proc/self/ns/net)\" ]"
ip link add trust0 type veth peer name trust1 netns "$far" &&
  ip addr add 10.200.0.1/24 dev trust0 && ip link set trust0 up &&
  nsenter -t "$far" -n sh -c 'ip link set lo up && ip link set trust1 up &&
    for n in 61 62 64 68 69 6; do ip addr add 10.200.0.$n/32 dev trust1; done &&
    ip route add 10.200.0.0/24 dev trust1' || exit 1
wait_until 50 sh -c "ip link show trust0 | grep -q LOWER_UP" ||
  { echo "the far network is not up"; exit 1; }

# part WHO PART ARGS...: a scene's part as uid WHO (prefixed "far:" for
# one in the far network), in the background until the scene ends.
parts=
part() {
  local who=$1 out net=
  shift
  out=$(mktemp "$work/part-XXXXXX")
  case $who in far:*) who=${who#far:} net="nsenter -t $far -n" ;; esac
  $net setpriv --reuid="$who" --regid="$who" --clear-groups \
    /usr/bin/python3 "$here/harness/desktop-scene.py" "$@" >"$out" 2>&1 &
  parts="$parts $!"
  last_part=$!
  wait_until 100 grep -q ready "$out" || { echo "FAIL the part $*:"; cat "$out"; fail=1; }
}
scene_end() {
  local pid
  for pid in $parts; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  parts=
  rm -f /tmp/.X*-lock /tmp/.X11-unix/X* /run/xrdp/*
}

# session ID FIELDS...: U's graphical session as logind describes it.
session() {
  local id=$1
  shift
  mkdir -p "$slice/session-$id.scope"
  printf '%s\n' "UID=$U" USER=u ACTIVE=1 STATE=active CLASS=user TYPE=x11 REMOTE=1 \
    REMOTE_HOST=100.64.0.9 "$@" > "/run/systemd/sessions/$id"
}
# tool NAME SESSION EXPECTED STATUS [PREFIX...]: rovandel as U in the
# session's cgroup, through PREFIX.
tool() {
  local out=$work/out status name=$1 id=$2 expected=$3 wanted=$4
  shift 4
  sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' sh "$slice/session-$id.scope" \
    "$@" setpriv --reuid="$U" --regid="$U" --clear-groups "$exe" > "$out"
  status=$?
  expect_run "$name" "$expected" "$wanted" "$status" "$out"
}
unknown='*** WTSQuerySessionInformation failed, error 1168\r\n'
logind='WTSClientAddress: 100.64.0.9\r\n'

# VNC, display 6.
session 6 DISPLAY=:6 SERVICE=tigervnc
part "$U" xserver 6 5906 -SecurityTypes VncAuth
tool "VNC, nobody connected" 6 "$unknown" 0
part "far:$M" viewer 10.200.0.68 10.200.0.1 5906 bare
tool "VNC, another user's bare connection" 6 "$unknown" 0
part "far:$U" viewer 10.200.0.64 10.200.0.1 5906 seen
tool "VNC, a bare connection beside a viewer" 6 'WTSClientAddress: 10.200.0.64\r\n' 0
tool "VNC, asked from another network namespace" 6 "$unknown" 0 unshare --net
part "far:$U" viewer 10.200.0.69 10.200.0.1 5906 prompt
tool "VNC, a viewer at its password prompt beside one" 6 'WTSClientAddress: 10.200.0.64\r\n' 0
scene_end
part "$U" xserver 6 5906 -SecurityTypes VncAuth
part "far:$U" viewer 10.200.0.69 10.200.0.1 5906 prompt
tool "VNC, a viewer at its password prompt alone" 6 "$unknown" 0
scene_end

# A server that may take TLS types: a viewer past the TLS handshake may
# still be at its password prompt.
part "$U" xserver 6 5906 -SecurityTypes VncAuth,TLSVnc
part "far:$U" viewer 10.200.0.64 10.200.0.1 5906 seen
tool "VNC, a server of TLS types" 6 "$unknown" 0
scene_end

# Display 7 has ended: M's lock file names U's web server, which M's
# client reaches from afar, and M listens on the display's abstract name.
session 7 DISPLAY=:7 SERVICE=tigervnc
part "$U" listen 0.0.0.0 8080
printf '%10d\n' "$last_part" > "$work/lock"
setpriv --reuid="$M" --regid="$M" --clear-groups cp "$work/lock" /tmp/.X7-lock
part "$M" abstract /tmp/.X11-unix/X7
part "far:$M" connect 10.200.0.6 10.200.0.1 8080
tool "a lock file and an abstract socket of another user's" 7 "$logind" 0
scene_end

# xrdp's Xvnc backend, display 10: Xvnc on 5910, chansrv's socket.
session 10 DISPLAY=:10 SERVICE=xrdp-sesman
mkdir -m 1777 /run/xrdp
xvnc_scene() { # ADDRESS [v6only]: xrdp's listener
  part "$U" xserver 10 5910 -SecurityTypes VncAuth
  part "$U" unix /run/xrdp/xrdp_chansrv_socket_10
  part "$xrdp" listen "$1" 3389 ${2:-}
  xrdp_listener=$last_part
}
xvnc_scene :: v6only
part "$M" connect 127.0.0.1 127.0.0.1 5910
part "$M" listen 127.0.0.1 3389
part "$M" connect 127.6.6.6 127.0.0.1 3389
tool "xrdp's Xvnc, another user in it and on xrdp's port, IPv4" 10 "$unknown" 0
scene_end
xvnc_scene 0.0.0.0
part "$M" connect 127.0.0.1 127.0.0.1 5910
part "$M" listen :: 3389 v6only
part "$M" connect ::1 ::1 3389
tool "xrdp's Xvnc, another user in it and on xrdp's port, IPv6" 10 "$unknown" 0
tool "xrdp's Xvnc, asked from another network namespace" 10 "$unknown" 0 unshare --net
# xrdp connected now, beside all of M's.
part "$xrdp" connect 127.0.0.1 127.0.0.1 5910
part "far:$U" connect 10.200.0.61 10.200.0.1 3389
tool "xrdp's Xvnc, its client beside another user's" 10 'WTSClientAddress: 10.200.0.61\r\n' 0
# The client's network drops: xrdp says goodbye, which is never
# acknowledged; the client comes back from elsewhere.
nsenter -t "$far" -n ip addr del 10.200.0.61/32 dev trust1
kill -USR1 "$xrdp_listener"
wait_until 50 sh -c "ss -tnH state fin-wait-1 | grep -q 10.200.0.61" ||
  { echo "FAIL xrdp's goodbye is not waiting"; fail=1; }
part "far:$U" connect 10.200.0.62 10.200.0.1 3389
tool "xrdp's Xvnc, its client lost, back from elsewhere" 10 'WTSClientAddress: 10.200.0.62\r\n' 0
scene_end

exit $fail
