#!/usr/bin/env bash
# Scale of the main job: `qrax -Scan -Toss` of N received TICs into one area with 10 downlinks
# served by flow files, against the file-operation floor (shared/bench/floor.cpp, built here) on
# the same job in the same run; then 2N; then an idle -Toss and an -Index over AREAS areas of 100
# indexed files each. Measures, asserts nothing. Usage:
#   bash bench/toss_scale.sh [QRAX_BINARY] [N] [FLOOR_SOURCE] [AREAS]
#   (defaults: build/core/qrax, 5000, ../shared/bench/floor.cpp beside the repository, 2048)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
qrax=${1:-$repo/build/core/qrax}
n=${2:-5000}
floor_src=${3:-$repo/../shared/bench/floor.cpp}
areas=${4:-2048}
m=10
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -O2 -o "$work/floor" "$floor_src"

# make_toss_node DIR COUNT: COUNT files with their TICs from 2:5020/1 for area BENCH, whose ten
# downlinks 2:5020/100..109 take flow files.
make_toss_node() {
  local node=$1 count=$2
  mkdir -p "$node/inbound" "$node/files/bench" "$node/out"
  {
    printf 'ADDRESS 2:5020/999\r\nLogName qrax.log\r\nINBOUND %s/inbound\r\nBinkOutBOUND %s/out\r\n' "$node" "$node"
    printf 'Node 2:5020/1 PW A\r\n'
    for ((d = 0; d < m; d++)); do printf 'Node 2:5020/%d PW%d A +I -D\r\n' $((100 + d)) "$d"; done
  } > "$node/Q-RAX.CTL"
  printf 'Path %s/files/bench/\r\n Area BENCH\r\n Uplinks 1\r\n Downlinks 100 101 102 103 104 105 106 107 108 109\r\n Flags -C\r\n' "$node" > "$node/Q-RAX.TBL"
  (cd "$node/inbound" && awk -v count="$count" 'BEGIN {
    for (i = 1; i <= count; i++) {
      name = sprintf("F%07d.ZIP", i)
      printf "file %d\n", i > name; close(name)
      tic = sprintf("t%07d.tic", i)
      printf "Area BENCH\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile %s\r\nDesc File number %d\r\nPw PW\r\nPath 2:5020/1 1 x\r\nSeenby 2:5020/1\r\n", name, i > tic
      close(tic)
    }
  }')
}

# The floor's input: f%07d.dat and t%07d.tic in an inbound of its own.
make_floor_node() {
  local dir=$1 count=$2
  mkdir -p "$dir/in" "$dir/area" "$dir/out"
  (cd "$dir/in" && awk -v count="$count" 'BEGIN {
    for (i = 1; i <= count; i++) {
      name = sprintf("f%07d.dat", i); printf "file %d\n", i > name; close(name)
      tic = sprintf("t%07d.tic", i); printf "Area BENCH\r\nFile %s\r\n", name > tic; close(tic)
    }
  }')
}

seconds() {  # seconds COMMAND...: wall time of the command
  local start end
  # What the job before left to write back would otherwise fall on this one.
  sync
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

syscalls() {  # syscalls COMMAND...: system calls of the command and its children
  strace -c -f -o "$work/strace.out" "$@" > /dev/null 2>&1 || true
  # strace -c: % time, seconds, usecs/call, calls, [errors,] syscall: the calls are field 4.
  awk '$NF == "total" {print $4 + 0}' "$work/strace.out" | tail -1
}

run_qrax() { QRAX_HOME="$1/" "$qrax" -Scan -Toss; }
run_floor() { "$work/floor" "$1/in" "$1/area" "$1/out" "$2" "$m"; }

for count in "$n" $((2 * n)); do
  make_toss_node "$work/q$count" "$count"
  make_floor_node "$work/f$count" "$count"
done
# The generators' files on disk first: their write-back would fall on whichever job runs first.
sync
tq=$(seconds run_qrax "$work/q$n")
tf=$(seconds run_floor "$work/f$n" "$n")
tq2=$(seconds run_qrax "$work/q$((2 * n))")
delivered=$(cat "$work/q$n"/out/*.flo | grep -c '^\^' || true)

# The same jobs again under strace for the system-call counts.
make_toss_node "$work/sq" "$n"
make_floor_node "$work/sf" "$n"
sync
# strace runs programs, not shell functions.
cq=$(syscalls env QRAX_HOME="$work/sq/" "$qrax" -Scan -Toss)
cf=$(syscalls "$work/floor" "$work/sf/in" "$work/sf/area" "$work/sf/out" "$n" "$m")

echo "scan and toss of $n TICs to $m downlinks: qrax ${tq}s, floor ${tf}s, ratio $(echo "scale=2; $tq / $tf" | bc) (at most 1.5)"
echo "  TICs delivered: $delivered; system calls per TIC delivered: qrax $(echo "scale=1; $cq / ($n * $m)" | bc), floor $(echo "scale=1; $cf / ($n * $m)" | bc) (at most 15)"
echo "scan and toss of $((2 * n)) TICs: ${tq2}s, $(echo "scale=2; $tq2 / $tq" | bc) times $n (at most 2.2)"

# Idle toss and -Index over AREAS areas of 100 indexed files.
bash "$repo/bench/make_node.sh" "$work/big" "$areas" 100 > /dev/null
big() { QRAX_HOME="$work/big/" "$qrax" "$@"; }
big -Index > /dev/null 2>&1
# Three runs each, the median reported: a run here can fall on the host's other work.
for mode in -Index -Toss; do
  walls=()
  kb=0
  for _ in 1 2 3; do
    sync
    /usr/bin/time -f '%e %M' -o "$work/time.out" env QRAX_HOME="$work/big/" "$qrax" "$mode" > /dev/null 2>&1 || true
    read -r one onekb < "$work/time.out"
    walls+=("$one")
    if [ "$onekb" -gt "$kb" ]; then kb=$onekb; fi
  done
  wall="median $(printf '%s\n' "${walls[@]}" | sort -n | sed -n 2p)s (runs: ${walls[*]})"
  strace -c -f -o "$work/strace.out" env QRAX_HOME="$work/big/" "$qrax" "$mode" > /dev/null 2>&1 || true
  stats=$(awk '$NF ~ /^(stat|newfstatat|fstatat64|lstat|fstat|statx)$/ {s += $4} END {print s + 0}' "$work/strace.out")
  echo "$mode over $areas areas x 100 files: ${wall}, $((kb / 1024)) MB, $(echo "scale=2; $stats / ($areas * 100)" | bc) file-status calls per file"
done
