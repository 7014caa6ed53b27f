#!/usr/bin/env bash
# Scale generator: a node with AREAS areas of FILES files each (all with downlinks, flag K on every
# tenth), a file list per area. Time the main job on it, e.g.
#   bash bench/make_node.sh /tmp/bignode 200 500
#   hyperfine "QRAX_HOME=/tmp/bignode/ build/core/qrax -Index"
set -euo pipefail
node=${1:?usage: make_node.sh DIR [AREAS] [FILES]}
areas=${2:-100}
files=${3:-100}
rm -rf "$node"; mkdir -p "$node/files"
printf 'ADDRESS 2:5020/999\r\nLogName qrax.log\r\nFileList FILES.BBS\r\nFileListFormat ~12N ~08S ~D\r\nNode 2:5020/1 PW A\r\nNode 2:5020/2 PW A\r\n' > "$node/Q-RAX.CTL"
for ((a = 0; a < areas; a++)); do mkdir "$node/files/a$a"; done
# One awk for every file, list and table entry: a process a file would take minutes.
awk -v node="$node" -v areas="$areas" -v files="$files" 'BEGIN {
  table = node "/Q-RAX.TBL"
  printf "" > table
  block = sprintf("%512s", "")
  for (a = 0; a < areas; a++) {
    dir = node "/files/a" a
    printf "Path %s/\r\n Area AREA%05d\r\n Uplinks 1\r\n Downlinks 2\r\n Flags %s\r\n", dir, a, (a % 10 == 0 ? "+K" : "") >> table
    list = dir "/FILES.BBS"
    for (f = 0; f < files; f++) {
      name = sprintf("F%07d.ZIP", f)
      path = dir "/" name
      for (k = 0; k <= f % 64; k++) printf "%s", block > path
      close(path)
      printf "%s  File number %d of area %d, a description long enough to be wrapped by the list writer\r\n", name, f, a > list
    }
    close(list)
  }
  close(table)
}'
echo "node $node: $areas areas x $files files"
