#!/usr/bin/env bash
# Files forwarded by file-attach netmail, all the way: node A (2:5020/999) tosses a received file
# to a downlink without another delivery kind (2:5020/30); crashmail exports the two attach
# messages qrax left in MAIL_OUT (its *.msg netmail area) and puts the file and the TIC into
# the outbound; A's binkd sends them to the downlink's binkd; there crashmail tosses the attach
# messages and `qrax -Scan` places the file with the TIC that names A.
# Usage: attach_crashmail.sh QRAX_BINARY
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/binkd_lib.sh"
. "$here/crashmail_lib.sh"
qrax=$(realpath "$1")
export TZ=UTC

a=$scratch/a
d=$scratch/d
port_d=$(free_port)
binkd_conf "$a" 2:5020/999 "$(free_port)" "node 2:5020/30@fidonet 127.0.0.1:$port_d LINKD"
binkd_conf "$d" 2:5020/30 "$port_d" "node 2:5020/999@fidonet - LINKD"
crashmail_node "$a" 2:5020/999 "2:5020/1 2:5020/30"
echo 'FILEATTACH "2:5020/30"' >>"$a/crashmail.prefs"
crashmail_node "$d" 2:5020/30 2:5020/999
# A file attach carries no text; without this crashmail drops it after receiving the file.
echo 'IMPORTEMPTYNETMAIL' >>"$d/crashmail.prefs"
mkdir -p "$a/qin"

crlf "ADDRESS 2:5020/999" "LogName qrax.log" "INBOUND $a/qin" "MAIL_OUT $a/netmail" \
  "Node 2:5020/1 UPLINK A +A" "Node 2:5020/30 LINKD A" >"$a/Q-RAX.CTL"
crlf "Path $a/files/fwd/" " Area FWD" " Uplinks 1" " Downlinks 30" >"$a/Q-RAX.TBL"
crlf "ADDRESS 2:5020/30" "LogName qrax.log" "INBOUND $d/in" "MAIL_OUT $d/netmail" \
  "Node 2:5020/999 LINKD A +A" "Node 2:5020/31 DOWN A" >"$d/Q-RAX.CTL"
crlf "Path $d/files/fwd/" " Area FWD" " Uplinks 2:5020/999" " Downlinks 31" >"$d/Q-RAX.TBL"

head -c 2000 /dev/urandom >"$scratch/NEWS.ZIP"
cp "$scratch/NEWS.ZIP" "$a/qin/NEWS.ZIP"
crlf "Area FWD" "Origin 2:5020/1" "From 2:5020/1" "File NEWS.ZIP" "Desc Weekly news" \
  "Path 2:5020/1 1700000100 Tue Nov 14 22:15:00 2023 UTC" "Seenby 2:5020/1" "Pw UPLINK" \
  >"$a/qin/up000001.tic"

run_qrax "$a" -Scan -Toss
written=("$a"/netmail/*.msg)
[ ${#written[@]} -eq 2 ] || fail "qrax wrote ${#written[@]} attach messages: $(cat "$a/qrax.log")"
crashmail_run "$a" SCAN
mapfile -t flow < <(find "$a/out" -name '139c001e.?lo')
[ ${#flow[@]} -eq 1 ] || fail "crashmail made no flow file for 2:5020/30: $(ls -R "$a/out")"
[ "$(grep -c . "${flow[0]}")" -eq 2 ] || fail "crashmail attached $(cat "${flow[0]}")"

serve "$d"
call_out "$a"
[ -z "$(find "$a/out" -type f)" ] || fail "binkd left $(find "$a/out" -type f)"

crashmail_run "$d" TOSS
arrived=("$d"/netmail/*.msg)
[ ${#arrived[@]} -eq 2 ] || fail "${#arrived[@]} attach messages arrived at 2:5020/30"
tics=("$d"/in/*.TIC)
[ -f "${tics[0]}" ] || fail "no TIC arrived at 2:5020/30: $(ls "$d/in")"
# The attach of the file, then the one of its TIC, each naming the file it brought.
wanted=(NEWS.ZIP "$(basename "${tics[0]}")")
for i in 0 1; do
  m=${arrived[$i]}
  [ -f "$m" ] && [ $(($(msg_word "$m" 186) & 16)) -eq 16 ] || fail "$m is no file attach"
  [ "$(msg_field "$m" 72 72)" = "${wanted[$i]}" ] || fail "attach $i names $(msg_field "$m" 72 72)"
done
run_qrax "$d" -Scan
cmp -s "$scratch/NEWS.ZIP" "$d/files/fwd/NEWS.ZIP" || fail "2:5020/30 did not place NEWS.ZIP: $(cat "$d/qrax.log")"
kept=("$d"/TICS/*)
[ ${#kept[@]} -eq 1 ] && [ -f "${kept[0]}" ] || fail "2:5020/30 keeps ${#kept[@]} TICs"
grep -aq $'^From 2:5020/999\r$' "${kept[0]}" && grep -aqE $'^Path 2:5020/999 [0-9]+ .*\r$' "${kept[0]}" &&
  grep -aq $'^SeenBy 2:5020/999\r$' "${kept[0]}" || fail "the kept TIC: $(cat "${kept[0]}")"
echo "ok: NEWS.ZIP went from 2:5020/999 to 2:5020/30 by file-attach netmail, crashmail and binkd"
