# Runs a root script where logins leave nothing on the machine.  Source it
# and call `hermetic_enter "$@"` at the top: the script runs again in
# private mount and process namespaces, in which
#   - /dev/pts is a devpts instance of the script's own, and /dev/ptmx
#     its ptmx, so that its logins' pseudo-terminals are numbered from 0
#     in the script's own count: no other program on the machine takes
#     the line a case waits for;
#   - /var/log/wtmp, /var/log/lastlog and /var/log/btmp are bind-mounted
#     from files of the script's own (a private /var/log where one is
#     missing), and /run is a new, empty file system, so that
#     /var/run/utmp, sshd's /run/sshd and screen's sockets are the
#     script's own;
#   - root's home is a folder of the script's own (a private /etc/passwd
#     names it), for the keys a server reads there and the shells' files;
#   - TMPDIR and TMUX_TMPDIR name that folder's parent, removed afterwards;
#   - every process the script starts ends with it, daemons included, and
#     the X servers' socket folder in /tmp goes too when it made it.
# Afterwards the host's four login-record files must be as they were.
#
#   hermetic_enter "$@"     as above
#   hermetic_daemon CMD...  runs CMD as system services start: outside any
#                           audit login session of the caller's
#   hermetic_user NAME UID  adds a user who may log in, in group users,
#                           to the private /etc/passwd and to an
#                           /etc/shadow of the script's own (no password),
#                           with a home folder of the script's own

HERMETIC_RECORDS="/var/run/utmp /var/log/wtmp /var/log/lastlog /var/log/btmp"

hermetic_fingerprint() {
  local f
  for f in $HERMETIC_RECORDS; do
    if [ -e "$f" ]; then sha256sum "$f"; else echo "absent $f"; fi
  done
}

# An empty login-record file, as the system's own are made.
hermetic_record_file() {
  install -m 664 -g utmp /dev/null "$1" 2>/dev/null || install -m 664 /dev/null "$1"
}

hermetic_mounts() {
  local own=$HERMETIC_TMP f missing=
  mount -n -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 rovandel-pts /dev/pts &&
    mount -n --bind /dev/pts/ptmx /dev/ptmx || return 1
  mount -n -t tmpfs -o mode=755 rovandel-run /run || return 1
  mkdir -m 755 /run/sshd /run/lock
  hermetic_record_file /run/utmp

  for f in wtmp lastlog btmp; do
    [ -f "/var/log/$f" ] || missing=1
  done
  if [ -n "$missing" ]; then
    mount -n -t tmpfs -o mode=755 rovandel-log /var/log || return 1
  fi
  mkdir -p "$own/records"
  for f in wtmp lastlog btmp; do
    hermetic_record_file "$own/records/$f"
    [ -e "/var/log/$f" ] || hermetic_record_file "/var/log/$f"
    mount -n --bind "$own/records/$f" "/var/log/$f" || return 1
  done

  mkdir -m 700 "$own/home"
  awk -F: -v OFS=: -v home="$own/home" '$1 == "root" { $6 = home } { print }' \
    /etc/passwd > "$own/passwd" &&
    chmod 644 "$own/passwd" && mount -n --bind "$own/passwd" /etc/passwd || return 1
  export HOME=$own/home TMPDIR=$own TMUX_TMPDIR=$own
}

hermetic_enter() {
  if [ -n "${ROVANDEL_HERMETIC:-}" ]; then
    hermetic_mounts || { echo "hermetic: could not make the private file systems" >&2; exit 1; }
    return 0
  fi
  local before status x11=
  before=$(hermetic_fingerprint)
  # X servers started inside make their sockets' folder in /tmp.
  [ -d /tmp/.X11-unix ] && x11=1
  HERMETIC_TMP=$(mktemp -d /tmp/rovandel-hermetic-XXXXXX) || exit 1
  chmod 755 "$HERMETIC_TMP"
  # (Its status is taken whole, so that a caller's `set -e` still gets
  # the clean-up below.)
  status=0
  ROVANDEL_HERMETIC=1 HERMETIC_TMP=$HERMETIC_TMP unshare --mount --propagation private \
    --pid --fork --kill-child --mount-proc bash "$0" "$@" || status=$?
  rm -rf "$HERMETIC_TMP"
  [ -n "$x11" ] || rmdir /tmp/.X11-unix 2>/dev/null || true
  if [ "$(hermetic_fingerprint)" != "$before" ]; then
    echo "FAIL the host's login records changed:" >&2
    diff <(printf '%s\n' "$before") <(hermetic_fingerprint) >&2
    status=1
  fi
  exit $status
}

hermetic_daemon() {
  (
    if [ "$(cat /proc/self/sessionid)" != 4294967295 ]; then
      echo 4294967295 > /proc/self/loginuid ||
        { echo "hermetic: cannot leave the audit login session" >&2; exit 1; }
    fi
    exec "$@"
  )
}

hermetic_user() {
  local home=$HERMETIC_TMP/home-$1
  if [ ! -e "$HERMETIC_TMP/shadow" ]; then
    install -m 640 -g shadow /etc/shadow "$HERMETIC_TMP/shadow" 2>/dev/null ||
      install -m 600 /etc/shadow "$HERMETIC_TMP/shadow" || return 1
    mount -n --bind "$HERMETIC_TMP/shadow" /etc/shadow || return 1
  fi
  mkdir -m 755 "$home" && chown "$2:users" "$home" &&
    echo "$1:x:$2:$(getent group users | cut -d: -f3):rovandel's test user:$home:/bin/sh" >> /etc/passwd &&
    echo "$1:*:19000:0:99999:7:::" >> /etc/shadow
}
