#!/usr/bin/env bash
# The robot between crashmail nodes. A requesting system (a node, 2:5020/1, and a point of the
# robot's node, 2:5020/999.5) writes its request with crashwrite; the robot's node (2:5020/999)
# tosses it with crashmail into MAIL_IN (crashmail marks it Sent, hence `MgrScanSent Yes`);
# `qrax -Mgr` answers into MAIL_OUT (the same *.msg area); crashmail exports the answer into a
# packet, and the requesting system's crashmail tosses it into its own netmail area, where it
# must arrive as the robot wrote it.
# Usage: robot_crashmail.sh QRAX_BINARY
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/crashmail_lib.sh"
qrax=$(realpath "$1")
export TZ=UTC

robot=$scratch/robot
crashmail_node "$robot" 2:5020/999 "2:5020/1 2:5020/999.5"
crashmail_node "$scratch/node" 2:5020/1 2:5020/999
crashmail_node "$scratch/point" 2:5020/999.5 2:5020/999
mkdir -p "$robot/files/fwd" "$robot/files/news"

crlf "ADDRESS 2:5020/999" \
  "LogName qrax.log" \
  "MAIL_IN $robot/netmail" \
  "MAIL_OUT $robot/netmail" \
  "MgrScanSent Yes" \
  "Node 2:5020/1 SECRET A" \
  "Node 2:5020/999.5 POINTPW A" >"$robot/Q-RAX.CTL"
crlf "Path $robot/files/fwd/" " Area FWD" " Group A" " Comment Forwarded files" \
  "Path $robot/files/news/" " Area NEWS" " Group A" " Downlinks 1 .5" " Comment Weekly news" \
  >"$robot/Q-RAX.TBL"
crlf "Help of ~A" >"$robot/Q-RAX.HLP"
crlf "Links at ~A:" >"$robot/Q-RAX.QUE"
crlf "Areas at ~A:" >"$robot/Q-RAX.LST"

# asker | its address | subject | body lines (\r between) | reply subjects, in order |
# a line of the first reply
cases=(
  "node|2:5020/1|SECRET|+FWD\r-NEWS|Q-Rax report|Area NEWS unlinked for 2:5020/1.0"
  "node|2:5020/1|secret -Q|%L|Q-Rax Query report,Q-Rax List report| Total areas linked: 1"
  "node|2:5020/1|WRONG|-FWD|Illegal Password|Help of 2:5020/999.0"
  "point|2:5020/999.5|POINTPW|+FWD\r-NEWS|Q-Rax report|Area FWD (group A) linked for 2:5020/999.5"
)

for c in "${cases[@]}"; do
  IFS='|' read -r asker address subject body reply_subjects line <<<"$c"
  asker=$scratch/$asker
  printf '%b\r' "$body" >"$scratch/request.txt"
  rm -f "$robot/netmail"/*.msg "$asker/netmail"/*.msg
  (cd "$scratch" && timeout 10 crashwrite DIR "$robot/in" FROMNAME "Sysop of $address" \
    FROMADDR "$address" TONAME "Q-Rax" TOADDR 2:5020/999 SUBJECT "$subject" TEXT request.txt) \
    >"$scratch/cw.out" 2>&1 || fail "crashwrite: $(cat "$scratch/cw.out")"
  crashmail_run "$robot" TOSS
  requests=("$robot"/netmail/*.msg)
  [ ${#requests[@]} -eq 1 ] && [ -f "${requests[0]}" ] ||
    fail "$subject: crashmail tossed ${#requests[@]} requests"
  run_qrax "$robot" -Mgr
  [ ! -e "${requests[0]}" ] || fail "$subject: the robot did not take the request: $(cat "$robot/qrax.log")"
  written=("$robot"/netmail/*.msg)
  crashmail_run "$robot" SCAN
  # The mailer hands the netmail packet over as a .pkt.
  mapfile -t packets < <(find "$robot/out" -name '*.out')
  [ ${#packets[@]} -eq 1 ] || fail "$subject: crashmail exported ${packets[*]}"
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
    [ "$(msg_field "$m" 36 36)" = "Sysop of $address" ] ||
      fail "$subject: reply to '$(msg_field "$m" 36 36)'"
    msg_text "${written[$i]}" >"$scratch/written"
    msg_text "$m" >"$scratch/arrived"
    same_bytes "$scratch/written" "$scratch/arrived" "$subject: the text of reply $i"
  done
  msg_text "${arrived[0]}" | grep -aqFx "$line"$'\r' ||
    fail "$subject: no line '$line' in the reply: $(msg_text "${arrived[0]}")"
  echo "ok: request '$subject' of $address answered with: $reply_subjects"
done

# FWD gained both askers, NEWS lost both; the request with a wrong password changed nothing.
grep -aqx $' Downlinks    1 999.5\r' "$robot/Q-RAX.TBL" && [ "$(grep -acx $' Downlinks\r' "$robot/Q-RAX.TBL")" = 1 ] ||
  fail "the area table after the requests: $(cat "$robot/Q-RAX.TBL")"
