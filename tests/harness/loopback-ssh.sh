# Functions for a throwaway OpenSSH server on loopback (127.0.0.1 and ::1)
# and logins to it as root, with keys made for the occasion.  Source this
# file in a script that has entered tests/harness/hermetic.sh, whose private /run
# and /var/log take the logins' records.  sshd runs with PAM, so that each
# login has an audit login session of its own, as on a stock system.
#
#   ssh_start                starts the server; sets SSH_DIR (its folder)
#   ssh_login OPTS ADDR CMD  runs CMD in a login over ADDR; OPTS are ssh
#                            options, split at blanks: -tt (with a
#                            terminal) or -T (without), -b SOURCE;
#                            the status is CMD's; LOGIN_PORT, when set,
#                            names another server's port; SSH_USER,
#                            when set, logs in as that user instead
#   ssh_stop                 stops the server and removes what ssh_start made
# SSH_X11=yes before ssh_start lets the logins forward X (X11UseLocalhost,
# as sshd has it by default); SSH_USERS names users besides root who may
# log in with the same key.

SSHD=${SSHD:-/usr/sbin/sshd}
SSH_DIR=
SSH_PORT=

# A free TCP port on loopback, picked at random.
random_port() {
  echo $((20000 + (RANDOM * 32768 + RANDOM) % 40000))
}

# listens_on_both PORT NAME: whether the program NAME holds the listening
# sockets of PORT on 127.0.0.1 and ::1 both.  A port picked at random may
# be taken by another program on one address before the server binds it:
# the server then listens on the other alone, and a login over the first
# would reach that program.
listens_on_both() {
  [ "$(ss -Hltnp "sport = :$1" | grep -c "((\"$2\",")" -ge 2 ]
}

# server_listening PORT NAME PIDFILE: waits for the pid file of the server
# NAME just started, then whether it listens on both addresses; a server
# that does not is ended, for the caller to try another port.
server_listening() {
  local wait
  for wait in $(seq 50); do
    [ -s "$3" ] && break
    sleep 0.1
  done
  [ -s "$3" ] && listens_on_both "$1" "$2" && return 0
  [ -s "$3" ] && kill "$(cat "$3")" 2>/dev/null
  rm -f "$3"
  return 1
}

ssh_start() {
  SSH_DIR=$(mktemp -d "${TMPDIR:-/tmp}/rovandel-ssh-XXXXXX")
  ssh-keygen -q -t ed25519 -N '' -C rovandel-host -f "$SSH_DIR/host_key" || return 1
  ssh-keygen -q -t ed25519 -N '' -C rovandel-user -f "$SSH_DIR/user_key" || return 1
  cp "$SSH_DIR/user_key.pub" "$SSH_DIR/authorized_keys"
  # Read by sshd as the user logging in.
  if [ -n "${SSH_USERS:-}" ]; then
    chmod 755 "$SSH_DIR" && chmod 644 "$SSH_DIR/authorized_keys"
  fi
  mkdir -p /run/sshd

  local try
  for try in 1 2 3 4 5 6 7 8; do
    SSH_PORT=$(random_port)
    cat > "$SSH_DIR/sshd_config" <<CONF
Port $SSH_PORT
ListenAddress 127.0.0.1
ListenAddress ::1
HostKey $SSH_DIR/host_key
PidFile $SSH_DIR/sshd.pid
AuthorizedKeysFile $SSH_DIR/authorized_keys
AllowUsers root ${SSH_USERS:-}
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM yes
StrictModes no
PrintMotd no
PrintLastLog no
X11Forwarding ${SSH_X11:-no}
AllowTcpForwarding no
AllowAgentForwarding no
PermitUserEnvironment no
AcceptEnv LANG
CONF
    # Without -D it detaches from this shell once it listens, so no
    # process of this script is an ancestor of the logins.
    if hermetic_daemon "$SSHD" -f "$SSH_DIR/sshd_config" -E "$SSH_DIR/sshd.log" \
      2>>"$SSH_DIR/sshd.log" && server_listening "$SSH_PORT" sshd "$SSH_DIR/sshd.pid"; then
      return 0
    fi
  done
  echo "loopback-ssh: sshd did not start:" >&2
  cat "$SSH_DIR/sshd.log" >&2
  return 1
}

ssh_login() {
  local opts=$1 addr=$2
  shift 2
  # shellcheck disable=SC2086 # the options are words
  ssh $opts -F /dev/null -i "$SSH_DIR/user_key" -o Port="${LOGIN_PORT:-$SSH_PORT}" \
    -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o GlobalKnownHostsFile=/dev/null \
    -o LogLevel=ERROR "${SSH_USER:-root}@$addr" "$@" </dev/null
}

ssh_stop() {
  [ -n "$SSH_DIR" ] || return 0
  if [ -s "$SSH_DIR/sshd.pid" ]; then
    kill "$(cat "$SSH_DIR/sshd.pid")" 2>/dev/null
  fi
  rm -rf "$SSH_DIR"
  SSH_DIR=
}
