#!/usr/bin/env bash
# The node of docs/node-guide.md, built from the shipped examples/package files with only their
# paths moved into a scratch folder (and binkd's port and the uplink's host put on loopback).
# The uplink's binkd calls the node and sends a file with its TIC; the node's binkd runs
# `qrax -Scan -Toss` by its exec line; the file is placed in its area, and the downlink
# 2:5020/17 polls the node and receives it with a TIC of its own.
# Usage: node_guide.sh QRAX_BINARY
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/binkd_lib.sh"
qrax=$(realpath "$1")
examples=$(realpath "$here/../../examples")
export TZ=UTC

node=$scratch/node
home=$node/lib
spool=$node/spool
files=$node/srv/files
up=$scratch/uplink
down=$scratch/downlink
port=$(free_port)
port_up=$(free_port)
while [ "$port_up" = "$port" ]; do port_up=$(free_port); done

# The node: the shipped files, paths moved as scripts/check-package.sh moves them.
mkdir -p "$node"
cp -r "$examples/package" "$home"
paths=(-e "s|/var/lib/qrax|$home|g" -e "s|/var/spool/ftn|$spool|g"
  -e "s|/var/log/qrax|$node/log|g" -e "s|/srv/ftn|$node/srv|g"
  -e "s|/var/log/binkd|$home|g" -e "s|/run/binkd|$node|g" -e "s|/usr/bin/qrax|$qrax|g")
sed -i "${paths[@]}" "$home/Q-RAX.CTL" "$home/Q-RAX.TBL" "$home/binkd.conf"
sed -i -e "s|^iport .*|iport $port\nbindaddr 127.0.0.1|" \
  -e "s|uplink\.example\.org|127.0.0.1:$port_up|" "$home/binkd.conf"
mkdir -p "$spool"/{inbound,insecure,tics,outbound,boxes/024SS00L.00,netmail} "$node/log" \
  "$files"/{utils,nodelist,news,local}

# The uplink sends the weekly nodelist and its TIC (password UPLINK1 of the Node line).
binkd_conf "$up" 2:5020/1 "$port_up" "node 2:5020/999@fidonet 127.0.0.1:$port UPLINK1"
cp "$examples/node/inbound/NODELIST.Z60" "$examples/node/inbound/ab000002.tic" "$up/"
crlf "$up/NODELIST.Z60" "^$up/ab000002.tic" >"$up/out/139c03e7.flo"

# The downlink 2:5020/17 (+I -D: a normal flow file) calls the node with SECRET.
binkd_conf "$down" 2:5020/17 "$(free_port)" "node 2:5020/999@fidonet 127.0.0.1:$port SECRET"

# binkd runs qrax without QRAX_HOME in the guide; here the node directory is not /var/lib/qrax.
QRAX_HOME=$home/ serve "$home"
call_out "$up"
[ ! -e "$up/out/139c03e7.flo" ] || fail "the uplink's binkd did not send its flow file"

placed=$files/nodelist/NODELIST.Z60
wait_for 20 test -f "$placed" ||
  fail "binkd's exec did not place the file: $(cat "$home/binkd.log" "$node/log/qrax.log" 2>&1)"
# binkd logs the exit status of the run it started; the downlink polls only after it.
run=$(grep -F "executing \`$qrax -Scan -Toss'" "$home/binkd.log" |
  sed -n 's/.*\[\([0-9]*\)\] executing .*/\1/p' | head -n 1)
[ -n "$run" ] || fail "binkd's log names no run of qrax: $(cat "$home/binkd.log")"
wait_for 20 grep -q "rc($run)=0\$" "$home/binkd.log" ||
  fail "qrax -Scan -Toss did not end well: $(cat "$home/binkd.log" "$node/log/qrax.log")"
[ -f "$spool/outbound/139c0011.flo" ] ||
  fail "no flow file for 2:5020/17: $(ls -R "$spool/outbound"; cat "$node/log/qrax.log")"
cmp -s "$examples/node/inbound/NODELIST.Z60" "$placed" || fail "the placed file differs"
[ -z "$(ls "$spool/inbound")" ] || fail "left in the inbound: $(ls "$spool/inbound")"

poll "$down" 2:5020/999
cmp -s "$placed" "$down/in/NODELIST.Z60" || fail "the downlink did not receive NODELIST.Z60"
tics=("$down"/in/*.[tT][iI][cC])
[ ${#tics[@]} -eq 1 ] && [ -f "${tics[0]}" ] || fail "the downlink got ${#tics[@]} TICs: $(ls "$down/in")"
for line in "Area NODELIST" "File NODELIST.Z60" "Replaces NODELIST.Z23" "From 2:5020/999" \
  "To 2:5020/17" "Pw SECRET"; do
  tr -d '\r' <"${tics[0]}" | grep -qix "$line" || fail "the TIC lacks \"$line\": $(cat "${tics[0]}")"
done
[ ! -e "$spool/outbound/139c0011.flo" ] || fail "binkd left the downlink's flow file"
[ -f "$placed" ] || fail "binkd deleted the area's file"
echo "ok: the guide's node received NODELIST.Z60 over binkd, placed it and handed it to 2:5020/17"
