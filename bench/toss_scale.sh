#!/usr/bin/env bash
# Scale of the main job: `qrax -Scan -Toss` of N received TICs into one area with 10 downlinks
# served by flow files, against the file-operation floor (shared/bench/floor.cpp, built here) on
# the same job in the same run; then 2N. Two jobs (bench/toss_job.cpp makes their nodes): "easy"
# (upper-case names as the TICs spell them, no file list, no Crc lines) and "linux" (the sender's
# lower-case names, FILES.BBS kept, Crc lines, the Bink outbound outside the program directory);
# the log is on in both. Then an idle -Toss and an -Index over AREAS areas of 100 indexed files.
# Every timed run starts after a `sync` on a node made for it; RUNS runs each, the median and the
# spread reported. Measures, asserts nothing. Usage:
#   bash bench/toss_scale.sh [QRAX_BINARY] [N] [FLOOR_SOURCE] [AREAS] [JOBS] [RUNS]
#   (defaults: build/core/qrax, 5000, ../shared/bench/floor.cpp beside the repository, 2048,
#   "easy linux", 3; AREAS 0 skips the idle toss and -Index)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
qrax=${1:-$repo/build/core/qrax}
n=${2:-5000}
floor_src=${3:-$repo/../shared/bench/floor.cpp}
areas=${4:-2048}
jobs=${5:-easy linux}
runs=${6:-3}
m=10
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -O2 -o "$work/floor" "$floor_src"
g++ -O2 -o "$work/toss_job" "$repo/bench/toss_job.cpp"

# The floor's input: f%07d.dat and t%07d.tic in an inbound of its own.
make_floor_node() {
  local dir=$1 count=$2
  rm -rf "$dir"
  mkdir -p "$dir/in" "$dir/area" "$dir/out"
  (cd "$dir/in" && awk -v count="$count" 'BEGIN {
    for (i = 1; i <= count; i++) {
      name = sprintf("f%07d.dat", i); printf "file %d\n", i > name; close(name)
      tic = sprintf("t%07d.tic", i); printf "Area BENCH\r\nFile %s\r\n", name > tic; close(tic)
    }
  }')
}

make_qrax_node() {  # make_qrax_node JOB DIR COUNT
  rm -rf "$2"
  mkdir -p "$2"
  "$work/toss_job" "$1" "$2/node" "$2/outbound" "$3"
}

# timed OUT COMMAND...: appends "wall peak_kb" of the command to OUT. What the job before left to
# write back would otherwise fall on this one: sync first, the node made just before.
timed() {
  local out=$1
  shift
  sync
  /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" > /dev/null 2>&1 || true
  cat "$work/time.out" >> "$out"
}

syscalls() {  # syscalls COMMAND...: system calls of the command and its children
  strace -c -f -o "$work/strace.out" "$@" > /dev/null 2>&1 || true
  # strace -c: % time, seconds, usecs/call, calls, [errors,] syscall: the calls are field 4.
  awk '$NF == "total" {print $4 + 0}' "$work/strace.out" | tail -1
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
spread() { sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s to %s", lo, hi}'; }

for job in $jobs; do
  rm -f "$work"/t.*
  for ((r = 0; r < runs; r++)); do
    make_qrax_node "$job" "$work/q" "$n"
    timed "$work/t.q" env QRAX_HOME="$work/q/node/" "$qrax" -Scan -Toss
    delivered=$(cat "$work/q"/outbound/*.flo | grep -c '^\^' || true)
    make_floor_node "$work/f" "$n"
    timed "$work/t.f" "$work/floor" "$work/f/in" "$work/f/area" "$work/f/out" "$n" "$m"
    make_qrax_node "$job" "$work/q" $((2 * n))
    timed "$work/t.q2" env QRAX_HOME="$work/q/node/" "$qrax" -Scan -Toss
  done
  # Ratios per run (qrax and the floor ran back to back), then their median and spread.
  paste -d' ' "$work/t.q" "$work/t.f" | awk '{printf "%.2f\n", $1 / $3}' > "$work/t.ratio"
  paste -d' ' "$work/t.q2" "$work/t.q" | awk '{printf "%.2f\n", $1 / $3}' > "$work/t.ratio2"
  kb=$(cut -d' ' -f2 "$work/t.q2" | sort -n | tail -1)

  make_qrax_node "$job" "$work/q" "$n"
  make_floor_node "$work/f" "$n"
  sync
  # strace runs programs, not shell functions.
  cq=$(syscalls env QRAX_HOME="$work/q/node/" "$qrax" -Scan -Toss)
  cf=$(syscalls "$work/floor" "$work/f/in" "$work/f/area" "$work/f/out" "$n" "$m")

  echo "job $job: scan and toss of $n TICs to $m downlinks ($delivered TICs delivered), $runs runs:"
  echo "  qrax median $(cut -d' ' -f1 "$work/t.q" | median)s ($(cut -d' ' -f1 "$work/t.q" | spread)), floor median $(cut -d' ' -f1 "$work/t.f" | median)s ($(cut -d' ' -f1 "$work/t.f" | spread))"
  echo "  ratio to the floor: median $(median < "$work/t.ratio") ($(spread < "$work/t.ratio"))"
  echo "  system calls per TIC delivered: qrax $(echo "scale=1; $cq / ($n * $m)" | bc), floor $(echo "scale=1; $cf / ($n * $m)" | bc)"
  echo "  $((2 * n)) TICs: median $(cut -d' ' -f1 "$work/t.q2" | median)s, $(median < "$work/t.ratio2") times $n ($(spread < "$work/t.ratio2")); peak memory $((kb / 1024)) MB"
done

[ "$areas" -gt 0 ] || exit 0
# Idle toss and -Index over AREAS areas of 100 indexed files.
bash "$repo/bench/make_node.sh" "$work/big" "$areas" 100 > /dev/null
QRAX_HOME="$work/big/" "$qrax" -Index > /dev/null 2>&1 || true
for mode in -Index -Toss; do
  rm -f "$work/t.m"
  for ((r = 0; r < runs; r++)); do timed "$work/t.m" env QRAX_HOME="$work/big/" "$qrax" "$mode"; done
  kb=$(cut -d' ' -f2 "$work/t.m" | sort -n | tail -1)
  strace -c -f -o "$work/strace.out" env QRAX_HOME="$work/big/" "$qrax" "$mode" > /dev/null 2>&1 || true
  stats=$(awk '$NF ~ /^(stat|newfstatat|fstatat64|lstat|fstat|statx)$/ {s += $4} END {print s + 0}' "$work/strace.out")
  echo "$mode over $areas areas x 100 files: median $(cut -d' ' -f1 "$work/t.m" | median)s ($(cut -d' ' -f1 "$work/t.m" | spread)), $((kb / 1024)) MB, $(echo "scale=2; $stats / ($areas * 100)" | bc) file-status calls per file"
done
