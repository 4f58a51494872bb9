# The container cases for terminal multiplexers, sourced by
# tests/containers_test.sh: tmux and screen attached from logins of an
# ordinary user (rovtest), each login from a loopback address of its own
# in a terminal of the test's consoles server, the tool run in a window
# at each step (tests/containers/window.sh), its whole output and status
# compared.
#   multiplexer_cases NAME RESULTS   (after boot and configure)

# user_login SESSION ADDRESS CMD: a login of rovtest from ADDRESS, with a
# terminal: the console session SESSION of the test's own.
user_login() {
  consoles new-session -d -s "$1" -x 100 -y 30 "nsenter -t $leader -n ssh -tt -F /dev/null \
    -i '$work/key' -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -b $2 rovtest@$2 \
    'TERM=xterm; export TERM; $3'"
}
logout() { consoles kill-session -t "$1" 2>/dev/null; }
as_user() { inside runuser -u rovtest -- "$@"; }
logged_in() { inside who | grep -q "($1)"; }
logged_out() { ! logged_in "$1"; }

# window_report NAME RESULTS CASE EXPECTED STATUS: the window runs the tool.
window_report() {
  touch "$2/go.$3"
  check "$1" "$2" "$3" "$4" "$5"
}

# set_input RESULTS WHO SECONDS: the time of the last input on a login's
# terminal, as many seconds ago.
set_input() {
  inside touch -a -d "@$(($(date +%s) - $3))" "$(cat "$1/$2.tty")"
}

screen_running() { as_user screen -ls rovscreen 2>/dev/null | grep -q rovscreen; }
tmux_clients() { as_user tmux list-clients -t rov 2>/dev/null | wc -l; }
has_tmux_clients() { [ "$(tmux_clients)" = "$1" ]; }

multiplexer_cases() {
  local name=$1 results=$2 address
  for address in 127.0.0.20 127.0.0.21 127.0.0.22 127.0.0.29; do
    client ip route add local "$address/32" dev lo table local scope host src "$address" ||
      { echo "FAIL $name: no route for $address"; fail=1; return; }
  done
  inside sh -c 'mkdir -p -m 700 /home/rovtest/.ssh && cat > /home/rovtest/.ssh/authorized_keys &&
    chown -R rovtest: /home/rovtest/.ssh' < "$work/key.pub"
  cp "$here/containers/window.sh" "$results/window.sh"
  local a=$name-a b=$name-b c=$name-c

  # tmux: started by A (.20), attached from B (.21), then C (.22) too.
  user_login "$a" 127.0.0.20 "tmux new-session -d -s rov 'sh /results/window.sh tmux-alive \
    tmux-newest-b tmux-newest-c tmux-same tmux-closing tmux-nobody'; exec sleep 600"
  wait_until 300 as_user tmux has-session -t rov 2>/dev/null
  user_login "$b" 127.0.0.21 "tty > /results/b.tty; exec tmux attach -t rov"
  wait_until 300 has_tmux_clients 1
  window_report "$name: tmux attached from a second login, the first alive" "$results" \
    tmux-alive 'WTSClientAddress: 127.0.0.21\r\n' 0
  user_login "$c" 127.0.0.22 "tty > /results/c.tty; exec tmux attach -t rov"
  wait_until 300 has_tmux_clients 2
  # (The terminals answer tmux's queries as it attaches: that input first.)
  sleep 1
  set_input "$results" b 5
  set_input "$results" c 3600
  window_report "$name: tmux, two clients, the first with the newest input" "$results" \
    tmux-newest-b 'WTSClientAddress: 127.0.0.21\r\n' 0
  set_input "$results" b 3600
  set_input "$results" c 5
  window_report "$name: tmux, two clients, the second with the newest input" "$results" \
    tmux-newest-c 'WTSClientAddress: 127.0.0.22\r\n' 0
  set_input "$results" b 60
  set_input "$results" c 60
  window_report "$name: tmux, two clients, input in the same second" "$results" \
    tmux-same "$unknown" 0
  logout "$c"
  wait_until 300 has_tmux_clients 1
  # A logs out; logind keeps its session, closing, for the tmux server.
  logout "$a"
  wait_until 300 logged_out 127.0.0.20
  window_report "$name: tmux attached from a second login, the first logged out" "$results" \
    tmux-closing 'WTSClientAddress: 127.0.0.21\r\n' 0
  as_user tmux detach-client -s rov
  wait_until 300 has_tmux_clients 0
  window_report "$name: tmux, nobody attached, the first logged out" "$results" \
    tmux-nobody "$unknown" 0
  as_user tmux kill-server
  logout "$b"

  # screen: started by A (.20), shared with B (.21) by screen -x; A
  # detaches, then A's login is killed and another login (.29) gets its
  # terminal, which screen's record of the window still names.
  user_login "$a" 127.0.0.20 "tty > /results/a.tty; screen -S rovscreen sh /results/window.sh \
    screen-shared screen-stale; exec sleep 600"
  wait_until 300 screen_running
  user_login "$b" 127.0.0.21 "exec screen -x rovscreen"
  sleep 1
  consoles send-keys -t "$a" C-a d
  wait_until 300 console_shows "$a" 'detached'
  window_report "$name: screen -x shared, the first detached" "$results" screen-shared \
    'WTSClientAddress: 127.0.0.21\r\n' 0
  logout "$a"
  wait_until 300 logged_out 127.0.0.20
  # The lowest free terminal is given out: logins from .29 until one has A's.
  local try others=()
  for try in 1 2 3 4 5 6 7 8; do
    rm -f "$results/other.tty"
    user_login "$name-o$try" 127.0.0.29 "tty > /results/other.tty; exec sleep 600"
    others+=("$name-o$try")
    wait_until 300 test -s "$results/other.tty"
    [ "$(cat "$results/other.tty")" = "$(cat "$results/a.tty")" ] && break
  done
  expect "$name: the other login's terminal" "$(cat "$results/a.tty")" \
    "$(cat "$results/other.tty")"
  window_report "$name: screen, the first killed, its terminal another login's" "$results" \
    screen-stale 'WTSClientAddress: 127.0.0.21\r\n' 0
  as_user screen -S rovscreen -X quit
  logout "$b"
  for try in "${others[@]}"; do
    logout "$try"
  done
}
