#!/usr/bin/env bash
# Builds qrax and runs the main job (-Index -Scan -Toss -Sort) on a fresh copy of the example
# node: the files its uplink sent are checked, placed into their areas and forwarded to the
# downlinks, one of each delivery kind; then shows what landed where.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" -j"$(nproc)" --target qrax >/dev/null
node=${1:-$(mktemp -d)/node}
rm -rf "$node"
cp -r "$repo/examples/node" "$node"
cd "$node"
status=0
QRAX_HOME="$node/" "$repo/build/core/qrax" -Index -Scan -Toss -Sort || status=$?

show() {  # show FILE...: each file with its name
  for f in "$@"; do
    [ -f "$f" ] || continue
    echo "--- $f"
    tr -d '\r' < "$f"
  done
}

echo
echo "== exit code: $status"
echo "== node directory: $node"
echo "== log ($node/qrax.log):"; cat "$node/qrax.log"
echo "== rewritten area table ($node/Q-RAX.TBL; the previous one is Q-RAX.T@@):"; cat "$node/Q-RAX.TBL"
echo "== left in the inbound (refused TICs wait or go to BADTICS):"; ls "$node/inbound" "$node/BADTICS"
echo "== kept TICs still waiting for a toss ($node/TICS; forwarded ones are gone):"; ls "$node/TICS"
echo "== file list of UTILS ($node/files/utils/FILES.BBS):"; cat "$node/files/utils/FILES.BBS"
echo "== file list of NODELIST ($node/files/nodelist/FILES.BBS):"; cat "$node/files/nodelist/FILES.BBS"
echo "== new-file notices ($node/newfiles.txt):"; cat "$node/newfiles.txt"
echo "== new-area notices ($node/netmail/newareas.txt):"; cat "$node/netmail/newareas.txt"
echo
echo "== 2:5020/21, Bink-style outbound: its flow file lists each file and, with ^, its TIC:"
show bink/*.flo
echo "== 2:5020/17, file box ($node/boxes/024SS00H.00): copies of the files and their TICs:"
ls boxes/024SS00H.00
echo "== 2:5020/23, TOBESENT.\$\$\$ in its hold box:"
show boxes/024SS00N.00H/TOBESENT.\$\$\$
echo "== 2:5020/30, file-attach netmail in $node/netmail (subject = the attached file):"
for m in netmail/*.msg; do
  printf '%s: %s\n' "$m" "$(dd if="$m" bs=1 skip=72 count=72 2>/dev/null | tr -d '\0')"
done
echo "== TICs waiting in the outbound TIC directory ($node/OUTBOUND), the first of them:"
ls OUTBOUND
show "$(ls OUTBOUND/* | head -1)"
echo "== file index ($node/Q-RAX.BIN, 16 bytes a file; forwarded files carry their date):"
od -A d -t x1 "$node/Q-RAX.BIN" | head -20
exit $status
