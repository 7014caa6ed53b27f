#!/usr/bin/env bash
# A long file name over real binkd: node A (2:5020/999) gets a file of 120 lower-case characters
# from its uplink, scans it and tosses it by a flow file to 2:5020/50; A's binkd calls B's, and
# B's `qrax -Scan` places the file under the name its TIC gives and keeps the TIC.
# Usage: binkd_long_name.sh QRAX_BINARY
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/binkd_lib.sh"
qrax=$(realpath "$1")
export TZ=UTC

a=$scratch/a
b=$scratch/b
port_b=$(free_port)
binkd_conf "$a" 2:5020/999 "$(free_port)" "node 2:5020/50@fidonet 127.0.0.1:$port_b LINKB"
binkd_conf "$b" 2:5020/50 "$port_b" "node 2:5020/999@fidonet - LINKB"

crlf "ADDRESS 2:5020/999" "LogName qrax.log" "INBOUND $a/in" "MAIL_OUT $a/netmail" \
  "BinkOutBOUND $a/out" "TicSize Yes" "Node 2:5020/1 UPLINK A +A" "Node 2:5020/50 LINKB A +I -D" \
  >"$a/Q-RAX.CTL"
crlf "Path $a/files/linux/" " Area LINUX" " Uplinks 1" " Downlinks 2:5020/50" >"$a/Q-RAX.TBL"
crlf "ADDRESS 2:5020/50" "LogName qrax.log" "INBOUND $b/in" "MAIL_OUT $b/netmail" \
  "BinkOutBOUND $b/out" "Node 2:5020/999 LINKB A +A" "Node 2:5020/51 DOWN A +I" >"$b/Q-RAX.CTL"
crlf "Path $b/files/linux/" " Area LINUX" " Uplinks 2:5020/999" " Downlinks 2:5020/51" \
  >"$b/Q-RAX.TBL"

name=linux-kernel-source-6.1.57-$(printf 'x%.0s' $(seq 73))-with-patches.tar.xz
[ ${#name} -eq 120 ] || fail "the name has ${#name} characters"
head -c 5000 /dev/urandom >"$scratch/$name"
cp "$scratch/$name" "$a/in/$name"
crlf "Area LINUX" "Origin 2:5020/1" "From 2:5020/1" "File $name" "Desc Kernel sources" \
  "LDesc with the patches of the week" "Size 5000" \
  "Path 2:5020/1 1700000100 Tue Nov 14 22:15:00 2023 UTC" "Seenby 2:5020/1" "Pw UPLINK" \
  >"$a/in/up000001.tic"

serve "$b"
run_qrax "$a" -Scan -Toss
cmp -s "$scratch/$name" "$a/files/linux/$name" || fail "A did not place the file: $(cat "$a/qrax.log")"
flow=$a/out/139c0032.flo
[ -f "$flow" ] && grep -q "^$a/files/linux/$name"$'\r'"\$" "$flow" || fail "no flow line: $(ls -R "$a/out")"
call_out "$a"

run_qrax "$b" -Scan
cmp -s "$scratch/$name" "$b/files/linux/$name" ||
  fail "B did not place the file: $(ls "$b/in" "$b/files/linux" 2>&1; cat "$b/qrax.log")"
kept=("$b"/TICS/*)
[ ${#kept[@]} -eq 1 ] && [ -f "${kept[0]}" ] || fail "B keeps ${#kept[@]} TICs"
for line in "File $name" "LDesc with the patches of the week" "Size 5000"; do
  grep -q "^$line"$'\r'"\$" "${kept[0]}" || fail "the TIC B got lacks '$line': $(cat "${kept[0]}")"
done
[ -z "$(ls "$b/in")" ] || fail "B left $(ls "$b/in") in its inbound"
echo "ok: a 120-character name went from 2:5020/999 to 2:5020/50 over binkd and was placed"
