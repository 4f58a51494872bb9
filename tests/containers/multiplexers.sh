# The container cases for terminal multiplexers, sourced by
# tests/containers_test.sh: tmux and screen attached from logins of an
# ordinary user (rovtest), each login from a loopback address of its own
# in a terminal of the test's consoles server, the tool run in a window
# at each step (tests/containers/window.sh), its whole output and status
# compared.  Then root's logins, whose records name their shells, run the
# tool under strace too (tests/containers/passes.sh) beside a plain login
# and in windows of tmux and screen: one pass over the login records,
# whatever the clients and the depth; and an ordinary user's plain login,
# whose OpenSSH record names sshd's privileged monitor, the login shell's
# grandparent, which the user cannot look into.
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
# root_login SESSION ADDRESS CMD: the same, a login of root.
root_login() {
  consoles new-session -d -s "$1" -x 100 -y 30 "nsenter -t $leader -n ssh -tt -F /dev/null \
    -i '$work/key' -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -b $2 root@$2 \
    'TERM=xterm; export TERM; $3'"
}
as_user() { inside runuser -u rovtest -- "$@"; }
logged_in() { inside who | grep -q "($1)"; }
logged_out() { ! logged_in "$1"; }

# window_report NAME RESULTS CASE EXPECTED STATUS: the window runs the tool.
window_report() {
  touch "$2/go.$3"
  check "$1" "$2" "$3" "$4" "$5"
}

# window_passes NAME RESULTS CASE EXPECTED STATUS: the window runs the tool
# under strace (its case named passes-*): its output and status, and one
# pass over the login records.
window_passes() {
  window_report "$@"
  expect "$1: passes over the login records" 1 "$(cat "$2/$3.passes" 2>/dev/null)"
}
# root's tmux, as its logins find their servers (not by the test's own
# TMUX_TMPDIR).
root_tmux() { inside env -u TMUX_TMPDIR tmux "$@"; }
root_clients() { root_tmux "$@" list-clients 2>/dev/null | wc -l; }
root_screen() { inside screen -ls rps 2>/dev/null | grep -q rps; }
# screen_holds NAME TTY: root's screen session NAME's server holds the
# terminal open (a display attached on it).
screen_holds() {
  local pid
  pid=$(inside screen -ls "$1" 2>/dev/null | awk -F. -v name="$1" \
    'index($2, name) == 1 { gsub(/[ \t]/, "", $1); print $1 }')
  [ -n "$pid" ] && inside ls -l "/proc/$pid/fd" 2>/dev/null | grep -q " $2\$"
}
has_root_clients() { local n=$1; shift; [ "$(root_clients "$@")" = "$n" ]; }

# The passes over the login records, in root's logins (A, B, C from .20,
# .21, .22; a plain one from .29): a plain terminal login; a tmux pane
# with two clients, B typed last; the same with eighteen more clients
# inside the server (twenty); tmux in a pane of an outer tmux re-attached
# from B; screen started detached by A and attached from B.
pass_cases() {
  local name=$1 results=$2 a=$1-ra b=$1-rb c=$1-rc i
  root_login "$name-rp" 127.0.0.29 "sh /results/passes.sh passes-plain; exec sleep 600"
  check "$name: a plain terminal login, under strace" "$results" passes-plain \
    'WTSClientAddress: 127.0.0.29\r\n' 0
  expect "$name: a plain terminal login: passes over the login records" 1 \
    "$(cat "$results/passes-plain.passes" 2>/dev/null)"
  logout "$name-rp"
  user_login "$name-up" 127.0.0.28 "sh /results/passes.sh passes-user; exec sleep 600"
  check "$name: an ordinary user's plain terminal login, under strace" "$results" passes-user \
    'WTSClientAddress: 127.0.0.28\r\n' 0
  expect "$name: an ordinary user's plain terminal login: passes over the login records" 1 \
    "$(cat "$results/passes-user.passes" 2>/dev/null)"
  logout "$name-up"

  root_login "$a" 127.0.0.20 "tty > /results/ra.tty; tmux new -d -s rp \"sh /results/window.sh passes-two passes-twenty\"; exec sleep 600"
  wait_until 300 root_tmux has-session -t rp 2>/dev/null
  root_login "$b" 127.0.0.21 "tty > /results/rb.tty; exec tmux attach -t rp"
  wait_until 300 has_root_clients 1
  root_login "$c" 127.0.0.22 "tty > /results/rc.tty; exec tmux attach -t rp"
  wait_until 300 has_root_clients 2
  sleep 1
  set_input "$results" rb 5
  set_input "$results" rc 3600
  window_passes "$name: root's tmux, two clients, under strace" "$results" passes-two \
    'WTSClientAddress: 127.0.0.21\r\n' 0
  for i in $(seq 1 18); do
    root_tmux new-window -d -t rp "TMUX= exec tmux attach -t rp"
  done
  wait_until 300 has_root_clients 20
  expect "$name: root's tmux clients" 20 "$(root_clients)"
  window_passes "$name: root's tmux, twenty clients, under strace" "$results" passes-twenty \
    'WTSClientAddress: 127.0.0.21\r\n' 0
  root_tmux kill-server
  logout "$a"
  logout "$b"
  logout "$c"

  script "$results" rinner "TMUX= exec tmux -L rinner new -s in \"sh /results/window.sh passes-nested\""
  root_login "$a" 127.0.0.20 "exec tmux new -s outer \"sh /results/rinner.sh\""
  wait_until 300 root_tmux -L rinner has-session -t in 2>/dev/null
  logout "$a"
  wait_until 300 has_root_clients 0
  root_login "$b" 127.0.0.21 "exec tmux attach -t outer"
  wait_until 300 has_root_clients 1
  expect "$name: root's nested tmux, the inner's clients" 1 "$(root_clients -L rinner)"
  window_passes "$name: root's tmux nested in tmux, under strace" "$results" passes-nested \
    'WTSClientAddress: 127.0.0.21\r\n' 0
  root_tmux -L rinner kill-server
  root_tmux kill-server 2>/dev/null
  logout "$b"

  root_login "$a" 127.0.0.20 "screen -dmS rps sh /results/window.sh passes-screen; exec sleep 600"
  wait_until 300 root_screen
  root_login "$b" 127.0.0.21 "exec screen -r rps"
  wait_until 300 sh -c "nsenter -t $leader -m -u -i -n -p screen -ls rps | grep -q Attached"
  window_passes "$name: root's screen started detached by A, attached from B, under strace" \
    "$results" passes-screen 'WTSClientAddress: 127.0.0.21\r\n' 0
  inside screen -S rps -X quit
  logout "$a"
  logout "$b"

  # Root's screen started attached by A: its window's record copies A's
  # host, and A's own record is taken while A shows the window.  Then B
  # shares it (screen -x) and A detaches: B alone shows the window, whose
  # record still copies A's host, and B's own record is the one taken.
  root_login "$a" 127.0.0.20 "screen -S rpx sh /results/window.sh passes-screen-a passes-screen-x; \
    exec sleep 600"
  wait_until 300 sh -c "nsenter -t $leader -m -u -i -n -p screen -ls rpx | grep -q Attached"
  window_passes "$name: root's screen attached by A, under strace" "$results" passes-screen-a \
    'WTSClientAddress: 127.0.0.20\r\n' 0
  root_login "$b" 127.0.0.21 "tty > /results/rb.tty; exec screen -x rpx"
  wait_until 300 test -s "$results/rb.tty"
  wait_until 300 screen_holds rpx "$(cat "$results/rb.tty")"
  consoles send-keys -t "$a" C-a d
  wait_until 300 console_shows "$a" 'detached'
  window_passes "$name: root's screen shared by B with screen -x, A detached, under strace" \
    "$results" passes-screen-x 'WTSClientAddress: 127.0.0.21\r\n' 0
  inside screen -S rpx -X quit
  logout "$a"
  logout "$b"
  wait_until 300 logged_out 127.0.0.20
  wait_until 300 logged_out 127.0.0.21
  wait_until 300 logged_out 127.0.0.22
  wait_until 300 logged_out 127.0.0.29
  wait_until 300 logged_out 127.0.0.28
}

# set_input RESULTS WHO SECONDS: the time of the last input on a login's
# terminal, as many seconds ago.
set_input() {
  inside touch -a -d "@$(($(date +%s) - $3))" "$(cat "$1/$2.tty")"
}

screen_attached() { as_user screen -ls "$1" 2>/dev/null | grep -q Attached; }
screen_running() { as_user screen -ls "${1:-rovscreen}" 2>/dev/null | grep -q "${1:-rovscreen}"; }
# tmux_clients [SESSION [ARGS...]]: how many clients tmux has attached to
# the session (rov unless named); ARGS choose the server.
tmux_clients() {
  local session=${1:-rov}
  shift 2>/dev/null
  as_user tmux "$@" list-clients -t "$session" 2>/dev/null | wc -l
}
has_tmux_clients() { [ "$(tmux_clients "${2:-rov}")" = "$1" ]; }

# tmux_view NAME ARGS...: tmux's own word, printed beside a case: its
# clients and the panes of every session (ARGS choose the server).
tmux_view() {
  local name=$1
  shift
  echo "     tmux $* list-clients ($name):"
  as_user tmux "$@" list-clients -F '       #{client_tty} pid #{client_pid} session #{session_name} readonly #{client_readonly} activity #{client_activity}' 2>&1
  echo "     tmux $* list-panes -a:"
  as_user tmux "$@" list-panes -a -F '       pane #{pane_pid} #{pane_tty} session #{session_name}' 2>&1
}

# session_clients SESSION ARGS...: the terminals of the clients attached
# to the session, read-write ones as TTY, read-only ones as TTY-ro.
session_clients() {
  local session=$1
  shift
  as_user tmux "$@" list-clients -t "$session" -F '#{client_tty}#{?client_readonly,-ro,}' 2>/dev/null |
    sort | words
}

# tmux_agrees NAME RESULTS SESSION EXPECTED ARGS...: tmux's clients of the
# session are the terminals EXPECTED names (login names: a, b, c; "-ro"
# after one for a read-only client, "loop" for the rest), so that a setup
# that did not reach its state fails.
tmux_agrees() {
  local name=$1 results=$2 session=$3 expected=$4 want= who
  shift 4
  tmux_view "$name" "$@"
  for who in $expected; do
    case $who in
      *-ro) want+="$(cat "$results/${who%-ro}.tty")-ro " ;;
      *) want+="$(cat "$results/$who.tty") " ;;
    esac
  done
  local actual
  actual=$(session_clients "$session" "$@")
  want=$(printf '%s\n' $want | sort | words)
  expect "$name: tmux's clients of session $session" "$want" "$actual"
}

# script RESULTS NAME TEXT: a script in the results folder for a window
# or a login to run (quotes stay out of the logins' command lines).
script() { printf '%s\n' "$3" > "$1/$2.sh"; }

# The cases of tmux as people use it: plain "tmux" (whose first client
# talks to its server over the socket pair made as it starts), several
# sessions on one server, a client inside its own server, read-only
# viewers, a window in a network namespace of its own, nesting, tmux in
# screen.  A, B, C log in from .20, .21, .22.
tmux_use_cases() {
  local name=$1 results=$2 a=$1-a b=$1-b c=$1-c i

  # A types "tmux new -s a"; B attaches; A typed last.
  user_login "$a" 127.0.0.20 "tty > /results/a.tty; tmux new -s first \"sh /results/window.sh first-typed first-unasked\"; exec sleep 600"
  wait_until 300 as_user tmux has-session -t first 2>/dev/null
  user_login "$b" 127.0.0.21 "tty > /results/b.tty; exec tmux attach -t first"
  wait_until 300 has_tmux_clients 2 first
  sleep 1
  set_input "$results" a 5
  set_input "$results" b 3600
  tmux_agrees "$name: tmux's first client" "$results" first "a b"
  window_report "$name: plain tmux, attached from B, A typed last" "$results" first-typed \
    'WTSClientAddress: 127.0.0.20\r\n' 0
  # The server's socket removed: tmux cannot be asked, and the kernel's
  # facts alone count A's client, over the socket pair made at the start.
  local server
  server=$(as_user tmux display-message -p '#{pid}')
  as_user sh -c 'rm "/tmp/tmux-$(id -u)/default"'
  expect "$name: tmux's socket removed" "no server" \
    "$(as_user tmux list-clients >/dev/null 2>&1 && echo listed || echo "no server")"
  window_report "$name: plain tmux, its socket removed, A typed last" "$results" first-unasked \
    'WTSClientAddress: 127.0.0.20\r\n' 0
  inside kill "$server"
  logout "$a"
  logout "$b"
  wait_until 300 logged_out 127.0.0.20
  wait_until 300 logged_out 127.0.0.21

  # One server, two sessions: A attached to w, B to h, the tool in a pane
  # of w; B typed last.  Then A detaches, then A logs out.
  user_login "$a" 127.0.0.20 "tty > /results/a.tty; tmux new -s w \"sh /results/window.sh two-b-last two-a-detached two-a-gone\"; exec sleep 600"
  wait_until 300 as_user tmux has-session -t w 2>/dev/null
  user_login "$b" 127.0.0.21 "tty > /results/b.tty; exec tmux new -s h"
  wait_until 300 has_tmux_clients 1 h
  sleep 1
  set_input "$results" a 3600
  set_input "$results" b 5
  tmux_agrees "$name: two sessions, A on w" "$results" w "a"
  tmux_agrees "$name: two sessions, B on h" "$results" h "b"
  window_report "$name: tmux, two sessions, B typed last on the other" "$results" two-b-last \
    'WTSClientAddress: 127.0.0.20\r\n' 0
  as_user tmux detach-client -s w
  wait_until 300 has_tmux_clients 0 w
  tmux_agrees "$name: two sessions, A detached" "$results" w ""
  window_report "$name: tmux, two sessions, A detached but logged in" "$results" \
    two-a-detached 'WTSClientAddress: 127.0.0.20\r\n' 0
  logout "$a"
  wait_until 300 logged_out 127.0.0.20
  tmux_agrees "$name: two sessions, A logged out" "$results" h "b"
  window_report "$name: tmux, two sessions, A logged out, B on the other" "$results" \
    two-a-gone "$unknown" 0
  as_user tmux kill-server
  logout "$b"
  wait_until 300 logged_out 127.0.0.21

  # A client attached from inside a pane of its own server beside B's
  # real client, the loop's pane typed last; then 20 such clients.  A
  # read-only C typed last beside read-write B.  A window in a network
  # namespace of its own, where the server's sockets cannot be seen.
  user_login "$a" 127.0.0.20 "tmux new -d -s lp \"sh /results/window.sh loop-one loop-twenty readonly\"; exec sleep 600"
  wait_until 300 as_user tmux has-session -t lp 2>/dev/null
  user_login "$b" 127.0.0.21 "tty > /results/b.tty; exec tmux attach -t lp"
  wait_until 300 has_tmux_clients 1 lp
  as_user tmux new-window -d -t lp "TMUX= exec tmux attach -t lp"
  wait_until 300 has_tmux_clients 2 lp
  sleep 1
  set_input "$results" b 60
  as_user tmux list-clients -t lp -F '#{client_tty}' | grep -v "^$(cat "$results/b.tty")\$" |
    head -n 1 > "$results/loop.tty"
  set_input "$results" loop 1
  tmux_agrees "$name: a loop client beside B" "$results" lp "b loop"
  window_report "$name: tmux, a client inside its own server typed last, beside B" "$results" \
    loop-one 'WTSClientAddress: 127.0.0.21\r\n' 0
  for i in $(seq 2 20); do
    as_user tmux new-window -d -t lp "TMUX= exec tmux attach -t lp"
  done
  wait_until 300 has_tmux_clients 21 lp
  expect "$name: tmux's clients of lp" 21 "$(tmux_clients lp)"
  tmux_view "$name: twenty loop clients" 
  window_report "$name: tmux, twenty clients inside their own server beside B" "$results" \
    loop-twenty 'WTSClientAddress: 127.0.0.21\r\n' 0
  for i in $(seq 1 20); do
    as_user tmux kill-window -t "lp:$i" 2>/dev/null
  done
  wait_until 300 has_tmux_clients 1 lp
  user_login "$c" 127.0.0.22 "tty > /results/c.tty; exec tmux attach -r -t lp"
  wait_until 300 has_tmux_clients 2 lp
  sleep 1
  set_input "$results" b 60
  set_input "$results" c 1
  tmux_agrees "$name: a read-only client beside B" "$results" lp "b c-ro"
  window_report "$name: tmux, a read-only client typed last beside a read-write one" \
    "$results" readonly 'WTSClientAddress: 127.0.0.21\r\n' 0
  logout "$c"
  wait_until 300 has_tmux_clients 1 lp
  script "$results" netns-window "exec unshare -rn sh /results/window.sh netns"
  as_user tmux new-window -d -t lp "sh /results/netns-window.sh"
  tmux_agrees "$name: B alone" "$results" lp "b"
  window_report "$name: tmux, the window in a network namespace of its own" "$results" \
    netns "$unknown" 0
  as_user tmux kill-server
  logout "$a"
  logout "$b"
  wait_until 300 logged_out 127.0.0.20
  wait_until 300 logged_out 127.0.0.21

  # Nested: "TMUX= tmux -L inner new" in a pane of an outer server that A
  # started with plain tmux; A logs out, B attaches the outer.
  script "$results" inner "TMUX= exec tmux -L inner new -s in \"sh /results/window.sh nested\""
  user_login "$a" 127.0.0.20 "tty > /results/a.tty; exec tmux new -s outer \"sh /results/inner.sh\""
  wait_until 300 as_user tmux -L inner has-session -t in 2>/dev/null
  logout "$a"
  wait_until 300 logged_out 127.0.0.20
  wait_until 300 has_tmux_clients 0 outer
  user_login "$b" 127.0.0.21 "tty > /results/b.tty; exec tmux attach -t outer"
  wait_until 300 has_tmux_clients 1 outer
  tmux_agrees "$name: nested, the outer's clients" "$results" outer "b"
  expect "$name: nested, the inner's clients" 1 "$(tmux_clients in -L inner)"
  tmux_view "$name: nested, the inner server" -L inner
  window_report "$name: plain tmux nested in tmux, the outer re-attached from B, A logged out" \
    "$results" nested 'WTSClientAddress: 127.0.0.21\r\n' 0
  as_user tmux -L inner kill-server
  as_user tmux kill-server 2>/dev/null
  logout "$b"
  wait_until 300 logged_out 127.0.0.21

  # tmux started attached inside a screen window; screen detached by A
  # and re-attached from C.
  script "$results" in-screen "exec tmux new -s ins \"sh /results/window.sh in-screen\""
  user_login "$a" 127.0.0.20 "screen -S rovins sh /results/in-screen.sh; exec sleep 600"
  wait_until 300 as_user tmux has-session -t ins 2>/dev/null
  wait_until 300 has_tmux_clients 1 ins
  consoles send-keys -t "$a" C-a d
  wait_until 300 console_shows "$a" 'detached'
  user_login "$c" 127.0.0.22 "tty > /results/c.tty; exec screen -r rovins"
  wait_until 300 screen_attached rovins
  echo "     screen -ls: $(as_user screen -ls rovins | words)"
  expect "$name: tmux in screen, tmux's clients" 1 "$(tmux_clients ins)"
  tmux_view "$name: tmux in screen"
  window_report "$name: tmux started attached in a screen window, screen re-attached from C" \
    "$results" in-screen 'WTSClientAddress: 127.0.0.22\r\n' 0
  as_user tmux kill-server
  as_user screen -S rovins -X quit 2>/dev/null
  logout "$a"
  logout "$c"
  wait_until 300 logged_out 127.0.0.20
  wait_until 300 logged_out 127.0.0.22
}

multiplexer_cases() {
  local name=$1 results=$2 address
  for address in 127.0.0.20 127.0.0.21 127.0.0.22 127.0.0.28 127.0.0.29; do
    client ip route add local "$address/32" dev lo table local scope host src "$address" ||
      { echo "FAIL $name: no route for $address"; fail=1; return; }
  done
  inside sh -c 'mkdir -p -m 700 /home/rovtest/.ssh && cat > /home/rovtest/.ssh/authorized_keys &&
    chown -R rovtest: /home/rovtest/.ssh' < "$work/key.pub"
  cp "$here/containers/window.sh" "$here/containers/passes.sh" "$results/"
  local a=$name-a b=$name-b c=$name-c

  # tmux: started by A (.20), attached from B (.21), then C (.22) too.
  user_login "$a" 127.0.0.20 "tmux new-session -d -s rov 'sh /results/window.sh tmux-alive \
    tmux-newest-b tmux-newest-c tmux-same tmux-closing tmux-nobody'; exec sleep 600"
  wait_until 300 as_user tmux has-session -t rov 2>/dev/null
  user_login "$b" 127.0.0.21 "tty > /results/b.tty; exec tmux attach -t rov"
  wait_until 300 has_tmux_clients 1
  window_report "$name: tmux attached from a second login, the first alive" "$results" \
    tmux-alive 'WTSClientAddress: 127.0.0.21\r\n' 0
  # (C attaches a second after B at least: tmux's time of each client's
  # last input, its attach until a key is typed, tells them apart.)
  sleep 1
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
  tmux_view "$name: two clients, their terminals read the same"
  window_report "$name: tmux, two clients, input in the same second: the later to attach" \
    "$results" tmux-same 'WTSClientAddress: 127.0.0.22\r\n' 0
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
  wait_until 300 logged_out 127.0.0.21
  tmux_use_cases "$name" "$results"
  pass_cases "$name" "$results"
}
