#!/usr/bin/env bash
# mbpoll, a Modbus RTU master written by others, against dvk3e-boardsim:
# once on one end of a socat pty pair (--device), once on the simulator's own
# pseudo-terminal (--pty-link). It reads all 290 registers, writes the zero
# calibration command 0x5000 to register 190 and watches register 144 go to
# 0x1000 and then 0x2000 with bit 1 of register 143 set.
# Exit 77 (skipped) only when mbpoll or socat is not installed.
set -uo pipefail

sim="${1:?usage: interop_mbpoll.sh PATH-TO-dvk3e-boardsim}"
for tool in mbpoll socat; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work="$(mktemp -d /tmp/dvk3e-interop-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
  done
  exit 1
}

# Waits up to $2 tenths of a second for the path $1 to appear.
wait_for_path() {
  for _ in $(seq 1 "$2"); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

poll() { # poll DEVICE [mbpoll options...]
  local dev="$1"
  shift
  mbpoll -m rtu -a 1 -b 9600 -d 8 -s 1 -P none -0 -1 -o 1 "$@" "$dev" 2>&1
}

# Values of the registers in mbpoll's output, one "REG VALUE" per line.
values() { sed -n 's/^\[\([0-9]*\)\]:[[:space:]]*\(-\{0,1\}[0-9a-fA-Fx]*\).*/\1 \2/p'; }

read_register() { # read_register DEVICE REG -> hex value
  poll "$1" -t 4:hex -r "$2" -c 1 | values | awk '{print $2}'
}

check_board() { # check_board DEVICE NAME
  local dev="$1" name="$2"
  : >"$work/$name.regs"
  for chunk in "0 125" "125 125" "250 40"; do
    set -- $chunk
    poll "$dev" -t 4 -r "$1" -c "$2" | values >>"$work/$name.regs" ||
      fail "$name: mbpoll read $chunk"
  done
  local count
  count=$(wc -l <"$work/$name.regs")
  [ "$count" -eq 290 ] || fail "$name: read $count registers instead of 290"
  [ "$(awk 'NR==1{print $1}' "$work/$name.regs")" = 0 ] || fail "$name: first register is not 0"
  [ "$(awk 'END{print $1}' "$work/$name.regs")" = 289 ] || fail "$name: last register is not 289"
  local id
  id=$(awk '$1>=52 && $1<=57 && $2!=0' "$work/$name.regs" | wc -l)
  [ "$id" -gt 0 ] || fail "$name: registers 52..57 are all zero"
  [ "$(awk '$1==46{print $2}' "$work/$name.regs")" = 325 ] || fail "$name: firmware version is not 325"

  mbpoll -m rtu -a 1 -b 9600 -d 8 -s 1 -P none -0 -1 -o 1 -t 4 -r 190 "$dev" 0x5000 2>&1 |
    grep -q "Written 1 references" || fail "$name: write of 0x5000 to 190"
  local status seen_running=0 seen_done=0
  for _ in $(seq 1 100); do
    status=$(read_register "$dev" 144)
    case "$status" in
      0x1000) seen_running=1 ;;
      0x2000) seen_done=1; break ;;
    esac
    sleep 0.05
  done
  [ "$seen_running" = 1 ] || fail "$name: register 144 never read 0x1000"
  [ "$seen_done" = 1 ] || fail "$name: register 144 never read 0x2000"
  local flags
  flags=$(read_register "$dev" 143)
  [ $((flags & 0x02)) -ne 0 ] || fail "$name: bit 1 of register 143 is not set ($flags)"
  echo "ok: $name: 290 registers, identity, zero calibration 0x1000 -> 0x2000, step flags $flags"
}

# 1. A socat pty pair; the simulator serves END1, mbpoll talks to END2.
socat -d -d "pty,raw,echo=0,link=$work/END1" "pty,raw,echo=0,link=$work/END2" 2>"$work/socat.log" &
pids+=($!)
wait_for_path "$work/END1" 50 && wait_for_path "$work/END2" 50 || fail "socat made no pty pair"
"$sim" --device "$work/END1" --step-ms 1000 >"$work/sim-device.log" 2>&1 &
pids+=($!)
sleep 0.2
grep -q "slave 1 on" "$work/sim-device.log" || sleep 0.5
grep -q "slave 1 on" "$work/sim-device.log" || fail "dvk3e-boardsim did not start on END1"
check_board "$work/END2" socat-pair

# 2. The simulator's own pseudo-terminal.
"$sim" --pty-link "$work/board" --step-ms 1000 >"$work/sim-pty.log" 2>&1 &
pids+=($!)
wait_for_path "$work/board" 50 || fail "dvk3e-boardsim made no pty link"
check_board "$work/board" own-pty

# 3. --help works and a bad option is refused.
# (read whole first: grep -q stops at the match, and a pipe closed early would
# fail the simulator's later writes with SIGPIPE)
help=$("$sim" --help) || fail "--help"
grep -q -- "--pty-link" <<<"$help" || fail "--help"
if "$sim" --baud nonsense >/dev/null 2>&1; then fail "a bad option was accepted"; fi
echo "ok: --help, bad option refused"
exit 0
