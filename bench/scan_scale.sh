#!/usr/bin/env bash
# Scale of -Scan: N received files with their TICs into one area with a file list, timed at N and
# at 2N. The second run must cost at most 2.2 times the first (linear), and the area's file list
# must be written once per run. Usage:
#   bash bench/scan_scale.sh [QRAX_BINARY] [N]        (defaults: build/core/qrax, 5000)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
qrax=${1:-$repo/build/core/qrax}
n=${2:-5000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_scan_node DIR COUNT: a node whose inbound holds COUNT files with TICs for area BENCH.
make_scan_node() {
  local node=$1 count=$2
  mkdir -p "$node/inbound" "$node/files/bench"
  printf 'ADDRESS 2:5020/999\r\nLogName qrax.log\r\nINBOUND %s/inbound\r\nFileList FILES.BBS\r\nFileListFormat ~12N ~08S ~D\r\nNode 2:5020/1 PW A\r\nNode 2:5020/2 PW A\r\n' "$node" > "$node/Q-RAX.CTL"
  printf 'Path %s/files/bench/\r\n Area BENCH\r\n Uplinks 1\r\n Downlinks 2\r\n' "$node" > "$node/Q-RAX.TBL"
  (cd "$node/inbound" && awk -v count="$count" 'BEGIN {
    for (i = 0; i < count; i++) {
      name = sprintf("F%07d.ZIP", i)
      printf "file %d\n", i > name; close(name)
      tic = sprintf("t%07d.tic", i)
      printf "Area BENCH\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile %s\r\nDesc File number %d\r\nPw PW\r\nPath 2:5020/1 1 x\r\nSeenby 2:5020/1\r\n", name, i > tic
      close(tic)
    }
  }')
}

run_scan() {
  local node=$1
  local start end
  start=$(date +%s.%N)
  QRAX_HOME="$node/" strace -f -qq --seccomp-bpf -e trace=rename -o "$node/trace" "$qrax" -Scan > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for count in "$n" $((2 * n)); do
  make_scan_node "$work/n$count" "$count"
done
t1=$(run_scan "$work/n$n")
t2=$(run_scan "$work/n$((2 * n))")
placed1=$(ls "$work/n$n/files/bench" | grep -c ZIP || true)
placed2=$(ls "$work/n$((2 * n))/files/bench" | grep -c ZIP || true)
lists1=$(grep -c 'FILES.BB~' "$work/n$n/trace" || true)
lists2=$(grep -c 'FILES.BB~' "$work/n$((2 * n))/trace" || true)
echo "scan of $n TICs:  ${t1}s, $placed1 files placed, file list written $lists1 time(s)"
echo "scan of $((2 * n)) TICs: ${t2}s, $placed2 files placed, file list written $lists2 time(s)"
echo "ratio: $(echo "scale=2; $t2 / $t1" | bc) (at most 2.2 for linear growth)"
