# binkd nodes for the interop scenarios: a configuration per node on a loopback port, a server
# started in the background (stopped on exit), outgoing calls that end when nothing is left.
# shellcheck shell=bash

# binkd_conf DIR ADDRESS PORT [NODE_LINE...]: binkd.conf of a node listening on PORT; binkd's
# inbound for linked nodes is the node's qrax INBOUND.
binkd_conf() {
  local dir=$1 address=$2 port=$3
  shift 3
  mkdir -p "$dir/in" "$dir/insecure" "$dir/out" "$dir/netmail"
  {
    echo "address $address@fidonet"
    echo "domain fidonet $dir/out 2"
    echo "sysname $address"
    echo "sysop interop"
    echo "location loopback"
    echo "nodeinfo TCP,BINKP"
    echo "iport $port"
    echo "bindaddr 127.0.0.1"
    echo "inbound $dir/in"
    echo "inbound-nonsecure $dir/insecure"
    echo "log $dir/binkd.log"
    echo "loglevel 4"
    echo "conlog 0"
    echo "pid-file $dir/binkd.pid"
    printf '%s\n' "$@"
  } >"$dir/binkd.conf"
}

# serve DIR: starts the node's binkd server and waits until it listens (its own log says so:
# another program on the port must not pass for it).
serve() {
  local port
  port=$(awk '$1 == "iport" {print $2}' "$1/binkd.conf")
  timeout 100 binkd -s "$1/binkd.conf" >>"$1/binkd.out" 2>&1 &
  started+=("$!")
  wait_for 10 grep -qs "servmgr listen on .*:$port\$" "$1/binkd.log" ||
    fail "binkd of $1 does not listen on $port: $(cat "$1/binkd.out" "$1/binkd.log" 2>&1)"
}

# call_out DIR: the node's binkd calls every node it has mail for and ends when none is left.
call_out() {
  timeout 30 binkd -p "$1/binkd.conf" >>"$1/binkd.out" 2>&1 || fail "binkd -p of $1 failed"
}

# poll DIR ADDRESS: the node's binkd calls ADDRESS to pick up what waits there, then ends.
poll() {
  timeout 30 binkd -p -P "$2" "$1/binkd.conf" >>"$1/binkd.out" 2>&1 || fail "binkd -P of $1 failed"
}
