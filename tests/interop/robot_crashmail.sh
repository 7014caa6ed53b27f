#!/usr/bin/env bash
# The robot between two crashmail nodes. The requesting node (2:5020/1) writes its request with
# crashwrite; the robot's node (2:5020/999) tosses it with crashmail into MAIL_IN (crashmail marks
# it Sent, hence `MgrScanSent Yes`); `qrax -Mgr` answers into MAIL_OUT (the same *.msg area);
# crashmail exports the answer into a packet, and the requesting node's crashmail tosses it into
# its own netmail area, where it must arrive as the robot wrote it.
# Usage: robot_crashmail.sh QRAX_BINARY
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/crashmail_lib.sh"
qrax=$(realpath "$1")
export TZ=UTC

robot=$scratch/robot
asker=$scratch/asker
crashmail_node "$robot" 2:5020/999 2:5020/1
crashmail_node "$asker" 2:5020/1 2:5020/999
mkdir -p "$robot/files/fwd" "$robot/files/news" "$asker/pkt"

crlf "ADDRESS 2:5020/999" \
  "LogName qrax.log" \
  "MAIL_IN $robot/netmail" \
  "MAIL_OUT $robot/netmail" \
  "MgrScanSent Yes" \
  "Node 2:5020/1 SECRET A" >"$robot/Q-RAX.CTL"
crlf "Path $robot/files/fwd/" " Area FWD" " Group A" " Comment Forwarded files" \
  "Path $robot/files/news/" " Area NEWS" " Group A" " Downlinks 1" " Comment Weekly news" \
  >"$robot/Q-RAX.TBL"
crlf "Help of ~A" >"$robot/Q-RAX.HLP"
crlf "Links at ~A:" >"$robot/Q-RAX.QUE"
crlf "Areas at ~A:" >"$robot/Q-RAX.LST"
cp "$robot/Q-RAX.TBL" "$scratch/table.start"

run_qrax() {
  local rc=0
  (cd "$robot" && QRAX_HOME="$robot/" timeout 30 "$qrax" "$@") >>"$robot/qrax.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "qrax $* ended with $rc: $(cat "$robot/qrax.log")"
}

# subject | body lines (\r between) | reply subjects, in order | a line of the first reply
cases=(
  "SECRET|+FWD\r-NEWS|Q-Rax report|Area NEWS unlinked for 2:5020/1.0"
  "secret -Q|%L|Q-Rax Query report,Q-Rax List report| Total areas linked: 1"
  "WRONG|-FWD|Illegal Password|Help of 2:5020/999.0"
)

for c in "${cases[@]}"; do
  IFS='|' read -r subject body reply_subjects line <<<"$c"
  printf '%b\r' "$body" >"$scratch/request.txt"
  rm -f "$robot/netmail"/*.msg "$asker/netmail"/*.msg
  (cd "$scratch" && timeout 10 crashwrite DIR "$robot/in" FROMNAME "Sysop of 1" FROMADDR 2:5020/1 \
    TONAME "Q-Rax" TOADDR 2:5020/999 SUBJECT "$subject" TEXT request.txt) >"$scratch/cw.out" 2>&1 ||
    fail "crashwrite: $(cat "$scratch/cw.out")"
  crashmail_run "$robot" TOSS
  requests=("$robot"/netmail/*.msg)
  [ ${#requests[@]} -eq 1 ] && [ -f "${requests[0]}" ] || fail "$subject: crashmail tossed ${#requests[@]} requests"
  run_qrax -Mgr
  [ ! -e "${requests[0]}" ] || fail "$subject: the robot did not handle the request: $(cat "$robot/qrax.log")"
  written=("$robot"/netmail/*.msg)
  crashmail_run "$robot" SCAN
  # The mailer hands the netmail packet over as a .pkt.
  packets=("$robot"/out/*.out)
  [ ${#packets[@]} -eq 1 ] && [ -f "${packets[0]}" ] || fail "$subject: crashmail exported $(ls "$robot/out")"
  mv "${packets[0]}" "$asker/in/$(basename "${packets[0]}" .out).pkt"
  crashmail_run "$asker" TOSS
  [ -z "$(ls "$asker/bad")" ] || fail "$subject: the reply went into BAD"
  arrived=("$asker"/netmail/*.msg)
  IFS=',' read -r -a wanted <<<"$reply_subjects"
  [ ${#arrived[@]} -eq ${#wanted[@]} ] && [ ${#written[@]} -eq ${#wanted[@]} ] ||
    fail "$subject: ${#written[@]} replies written, ${#arrived[@]} arrived, ${#wanted[@]} wanted"
  for i in "${!wanted[@]}"; do
    m=${arrived[$i]}
    [ "$(msg_field "$m" 72 72)" = "${wanted[$i]}" ] || fail "$subject: reply $i is '$(msg_field "$m" 72 72)'"
    [ "$(msg_field "$m" 0 36)" = Q-Rax ] || fail "$subject: reply from '$(msg_field "$m" 0 36)'"
    [ "$(msg_field "$m" 36 36)" = "Sysop of 1" ] || fail "$subject: reply to '$(msg_field "$m" 36 36)'"
    # origin node and net, destination node and net
    words="$(msg_word "$m" 168) $(msg_word "$m" 172) $(msg_word "$m" 166) $(msg_word "$m" 174)"
    [ "$words" = "999 5020 1 5020" ] || fail "$subject: reply addressed $words"
    msg_text "${written[$i]}" >"$scratch/written"
    msg_text "$m" >"$scratch/arrived"
    same_bytes "$scratch/written" "$scratch/arrived" "$subject: the text of reply $i"
  done
  msg_text "${arrived[0]}" | grep -aqFx "$line"$'\r' ||
    fail "$subject: no line '$line' in the reply: $(msg_text "${arrived[0]}")"
  echo "ok: request '$subject' answered with: $reply_subjects"
done

# The first request changed the table; the one with a wrong password did not.
grep -aqx $' Downlinks    1\r' "$robot/Q-RAX.TBL" && [ "$(grep -acx $' Downlinks\r' "$robot/Q-RAX.TBL")" = 1 ] ||
  fail "the area table after the requests: $(cat "$robot/Q-RAX.TBL")"
