# Functions for a throwaway OpenSSH server on loopback (127.0.0.1 and ::1)
# and logins to it as the current user, with keys made for the occasion.
# Source this file; it needs root, since only root's sshd records logins.
#
#   ssh_start            starts the server; sets SSH_DIR (its folder)
#   ssh_login OPT ADDR CMD   runs CMD in a login over ADDR; OPT is -tt
#                        (with a terminal) or -T (without); status is CMD's
#   ssh_stop             stops the server and removes what ssh_start made

SSHD=${SSHD:-/usr/sbin/sshd}
SSH_DIR=
SSH_PORT=
SSH_MADE_UTMP=

ssh_start() {
  SSH_DIR=$(mktemp -d /tmp/rovandel-ssh-XXXXXX)
  ssh-keygen -q -t ed25519 -N '' -C rovandel-host -f "$SSH_DIR/host_key" || return 1
  ssh-keygen -q -t ed25519 -N '' -C rovandel-user -f "$SSH_DIR/user_key" || return 1
  cp "$SSH_DIR/user_key.pub" "$SSH_DIR/authorized_keys"

  # sshd needs its privilege-separation folder, and records logins only
  # where the login-record file exists.
  mkdir -p /run/sshd
  if [ ! -e /var/run/utmp ]; then
    install -m 664 -g utmp /dev/null /var/run/utmp 2>/dev/null ||
      install -m 664 /dev/null /var/run/utmp || return 1
    SSH_MADE_UTMP=1
  fi

  local try
  for try in 1 2 3 4 5 6 7 8; do
    SSH_PORT=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    cat > "$SSH_DIR/sshd_config" <<CONF
Port $SSH_PORT
ListenAddress 127.0.0.1
ListenAddress ::1
HostKey $SSH_DIR/host_key
PidFile $SSH_DIR/sshd.pid
AuthorizedKeysFile $SSH_DIR/authorized_keys
AllowUsers $(id -un)
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
X11Forwarding no
AllowTcpForwarding no
AllowAgentForwarding no
PermitUserEnvironment no
CONF
    # Without -D it detaches from this shell once it listens, so no
    # process of this script is an ancestor of the logins.
    if "$SSHD" -f "$SSH_DIR/sshd_config" -E "$SSH_DIR/sshd.log" 2>>"$SSH_DIR/sshd.log"; then
      local wait
      for wait in $(seq 50); do
        [ -s "$SSH_DIR/sshd.pid" ] && return 0
        sleep 0.1
      done
    fi
  done
  echo "loopback-ssh: sshd did not start:" >&2
  cat "$SSH_DIR/sshd.log" >&2
  return 1
}

ssh_login() {
  local opt=$1 addr=$2
  shift 2
  ssh "$opt" -F /dev/null -p "$SSH_PORT" -i "$SSH_DIR/user_key" \
    -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o GlobalKnownHostsFile=/dev/null \
    -o LogLevel=ERROR "$(id -un)@$addr" "$@" </dev/null
}

ssh_stop() {
  [ -n "$SSH_DIR" ] || return 0
  if [ -s "$SSH_DIR/sshd.pid" ]; then
    kill "$(cat "$SSH_DIR/sshd.pid")" 2>/dev/null
  fi
  if [ -n "$SSH_MADE_UTMP" ]; then
    rm -f /var/run/utmp
  fi
  rm -rf "$SSH_DIR"
  SSH_DIR=
}
