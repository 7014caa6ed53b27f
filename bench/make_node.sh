#!/usr/bin/env bash
# Scale generator: a node with AREAS areas of FILES files each (all with downlinks, flag K on every
# tenth), a file list per area. Time the main job on it, e.g.
#   bash bench/make_node.sh /tmp/bignode 200 500
#   hyperfine "QRAX_HOME=/tmp/bignode/ build/core/qrax -Index"
set -euo pipefail
node=${1:?usage: make_node.sh DIR [AREAS] [FILES]}
areas=${2:-100}
files=${3:-100}
rm -rf "$node"; mkdir -p "$node"
printf 'ADDRESS 2:5020/999\r\nLogName qrax.log\r\nFileList FILES.BBS\r\nFileListFormat ~12N ~08S ~D\r\nNode 2:5020/1 PW A\r\nNode 2:5020/2 PW A\r\n' > "$node/Q-RAX.CTL"
: > "$node/Q-RAX.TBL"
for ((a = 0; a < areas; a++)); do
  dir="$node/files/a$a"
  mkdir -p "$dir"
  flags=""; (( a % 10 == 0 )) && flags="+K"
  printf 'Path %s/\r\n Area AREA%05d\r\n Uplinks 1\r\n Downlinks 2\r\n Flags %s\r\n' "$dir" "$a" "$flags" >> "$node/Q-RAX.TBL"
  list=""
  for ((f = 0; f < files; f++)); do
    name=$(printf 'F%07d.ZIP' "$f")
    head -c $(( (f % 64 + 1) * 512 )) /dev/zero > "$dir/$name"
    list+="$name  File number $f of area $a, a description long enough to be wrapped by the list writer"$'\r\n'
  done
  printf '%s' "$list" > "$dir/FILES.BBS"
done
echo "node $node: $areas areas x $files files"
