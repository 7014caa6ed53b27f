#!/usr/bin/env bash
# Two hops over real binkd on loopback. Node A (2:5020/999) gets a file from its uplink, scans
# it and tosses it by flow files to a point (2:5020/999.7, held for pickup, 4D SEEN-BY) and to a
# node of another zone (3:633/10, normal flavour, packed SEEN-BY); the point's binkd polls A's,
# A's binkd calls the zone-3 node's; each receiver's `qrax -Scan` places the file and keeps the
# TIC that names A in its Path and SEEN-BY. The zone-3 node is busy at A during the toss: it gets
# nothing until its flag goes and `qrax -Fix` hands the file over.
# Usage: binkd_relay.sh QRAX_BINARY
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/binkd_lib.sh"
qrax=$(realpath "$1")
export TZ=UTC

a=$scratch/a
b=$scratch/b
c=$scratch/c
port_a=$(free_port)
port_c=$(free_port)
while [ "$port_c" = "$port_a" ]; do port_c=$(free_port); done

binkd_conf "$a" 2:5020/999 "$port_a" \
  "node 2:5020/999.7@fidonet - LINKB" \
  "node 3:633/10@fidonet 127.0.0.1:$port_c LINKC"
binkd_conf "$b" 2:5020/999.7 "$(free_port)" "node 2:5020/999@fidonet 127.0.0.1:$port_a LINKB"
binkd_conf "$c" 3:633/10 "$port_c" "node 2:5020/999@fidonet - LINKC"

crlf "ADDRESS 2:5020/999" \
  "LogName qrax.log" \
  "INBOUND $a/in" \
  "MAIL_OUT $a/netmail" \
  "BinkOutBOUND $a/out" \
  "Node 2:5020/1 UPLINK A +A" \
  "Node 2:5020/999.7 LINKB A +I +H" \
  "Node 3:633/10 LINKC A +I -D -S" >"$a/Q-RAX.CTL"
crlf "Path $a/files/fwd/" " Area FWD" " Uplinks 1" " Downlinks 2:5020/999.7 3:633/10" \
  >"$a/Q-RAX.TBL"

# The receivers keep the TIC for a downlink of their own that is not running.
for r in "b 2:5020/999.7 LINKB 2:5020/999.8" "c 3:633/10 LINKC 3:633/11"; do
  read -r name address password downlink <<<"$r"
  dir=$scratch/$name
  crlf "ADDRESS $address" \
    "LogName qrax.log" \
    "INBOUND $dir/in" \
    "MAIL_OUT $dir/netmail" \
    "BinkOutBOUND $dir/out" \
    "Node 2:5020/999 $password A +A" \
    "Node $downlink DOWN A +I -D" >"$dir/Q-RAX.CTL"
  crlf "Path $dir/files/fwd/" " Area FWD" " Uplinks 2:5020/999" " Downlinks $downlink" \
    >"$dir/Q-RAX.TBL"
done

# The uplink's file and TIC in A's inbound.
head -c 3000 /dev/urandom >"$scratch/NEWS.ZIP"
cp "$scratch/NEWS.ZIP" "$a/in/NEWS.ZIP"
crc=$(gzip -c "$scratch/NEWS.ZIP" | tail -c 8 | od -A n -t x4 -N 4 | tr -d ' \n' | tr a-f A-F)
crlf "Area FWD" "Origin 2:5020/1" "From 2:5020/1" "To Sysop, 2:5020/999" "File NEWS.ZIP" \
  "Desc Weekly news" "Crc $crc" "Path 2:5020/1 1700000100 Tue Nov 14 22:15:00 2023 UTC" \
  "Seenby 2:5020/1" "Pw UPLINK" >"$a/in/up000001.tic"

# tic_norm FILE: the TIC with the date of its Created line and the time and date of A's own
# Path line replaced by words (the format of both is checked here).
date_re='[0-9]{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2}  [0-9]{2}:[0-9]{2}:[0-9]{2}'
tic_norm() {
  sed -E -e "s/^Created $date_re by /Created DATE by /" \
    -e "s#^Path 2:5020/999 [0-9]+ $date_re UTC\r\$#Path 2:5020/999 TIME DATE UTC\r#" "$1"
}

# expected_tic TO PASSWORD SEENBY_LINE...: the TIC A writes for a downlink.
expected_tic() {
  local to=$1 password=$2
  shift 2
  crlf "Created DATE by Q-Rax.LNX 3.06" "File NEWS.ZIP" "Desc Weekly news" "Area FWD" "Crc $crc" \
    "Origin 2:5020/1" "From 2:5020/999" "To $to" \
    "Path 2:5020/1 1700000100 Tue Nov 14 22:15:00 2023 UTC" "Path 2:5020/999 TIME DATE UTC" \
    "$@" "Pw $password"
}

# flow_is FILE TO: the flow file holds the placed file, then (to be deleted once sent) the TIC
# for TO that waits in OUTBOUND.
flow_is() {
  [ -f "$1" ] || fail "no flow file $1: $(ls -R "$a/out" "$a/out.003" 2>&1)"
  local tic
  tic=$(sed -n '2s/^\^\(.*\)\r$/\1/p' "$1")
  [ "$(dirname "$tic")" = "$a/OUTBOUND" ] && [ -f "$tic" ] || fail "no TIC in $1: $(cat -A "$1")"
  grep -q "^To $2"$'\r'"\$" "$tic" || fail "the TIC in $1 is not for $2: $(cat "$tic")"
  crlf "$a/files/fwd/NEWS.ZIP" "^$tic" >"$scratch/flow.expected"
  same_bytes "$scratch/flow.expected" "$1" "flow file $1"
}

serve "$a"
serve "$c"

# The toss while 3:633/10 is busy at A: only the point gets the file, when it polls.
mkdir -p "$a/out.003"
touch "$a/out.003/0279000a.bsy"
run_qrax "$a" -Scan -Toss
cmp -s "$scratch/NEWS.ZIP" "$a/files/fwd/NEWS.ZIP" || fail "A did not place NEWS.ZIP"
[ "$(ls "$a/out.003")" = 0279000a.bsy ] || fail "A wrote for the busy node: $(ls "$a/out.003")"
flow_is "$a/out/139c03e7.pnt/00000007.hlo" 2:5020/999.7
call_out "$a"
[ -z "$(ls "$b/in")" ] || fail "A's call sent held files: $(ls "$b/in")"
[ -z "$(ls "$c/in")" ] || fail "the busy node got files: $(ls "$c/in")"
poll "$b" 2:5020/999
[ ! -e "$a/out/139c03e7.pnt/00000007.hlo" ] || fail "binkd left the point's flow file"

# The flag goes; -Fix hands the delayed file over.
rm "$a/out.003/0279000a.bsy"
run_qrax "$a" -Fix
flow_is "$a/out.003/0279000a.flo" 3:633/10
call_out "$a"
[ -z "$(ls "$a/OUTBOUND")" ] || fail "binkd did not delete the sent TICs: $(ls "$a/OUTBOUND")"
[ -f "$a/files/fwd/NEWS.ZIP" ] || fail "binkd deleted the area's file"

# Each receiver places the file and keeps the TIC that names A.
for r in "b 2:5020/999.7 LINKB" "c 3:633/10 LINKC"; do
  read -r name address password <<<"$r"
  dir=$scratch/$name
  run_qrax "$dir" -Scan
  cmp -s "$scratch/NEWS.ZIP" "$dir/files/fwd/NEWS.ZIP" ||
    fail "$address did not place NEWS.ZIP: $(cat "$dir/qrax.log")"
  kept=("$dir"/TICS/*)
  [ ${#kept[@]} -eq 1 ] && [ -f "${kept[0]}" ] || fail "$address keeps ${#kept[@]} TICs"
  [ -z "$(ls "$dir/in")" ] || fail "$address left $(ls "$dir/in") in its inbound"
  if [ "$name" = b ]; then
    expected_tic "$address" "$password" "SeenBy 2:5020/1" "SeenBy 2:5020/999" "SeenBy 3:633/10"
  else
    expected_tic "$address" "$password" "SeenBy 5020/1 999 633/10"
  fi >"$scratch/tic.expected"
  tic_norm "${kept[0]}" >"$scratch/tic.actual"
  same_bytes "$scratch/tic.expected" "$scratch/tic.actual" "the TIC kept by $address"
  echo "ok: $address got NEWS.ZIP from 2:5020/999 over binkd and placed it"
done
