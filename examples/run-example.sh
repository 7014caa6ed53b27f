#!/usr/bin/env bash
# Builds qrax and runs the main job (-Index -Scan -Sort) on a fresh copy of the example node:
# the files its uplink sent are checked and placed into their areas.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" -j"$(nproc)" --target qrax >/dev/null
node=${1:-$(mktemp -d)/node}
rm -rf "$node"
cp -r "$repo/examples/node" "$node"
cd "$node"
status=0
QRAX_HOME="$node/" "$repo/build/core/qrax" -Index -Scan -Sort || status=$?
echo
echo "== exit code: $status"
echo "== node directory: $node"
echo "== log ($node/qrax.log):"; cat "$node/qrax.log"
echo "== rewritten area table ($node/Q-RAX.TBL; the previous one is Q-RAX.T@@):"; cat "$node/Q-RAX.TBL"
echo "== left in the inbound (refused TICs wait or go to BADTICS):"; ls "$node/inbound" "$node/BADTICS"
echo "== kept TICs for the toss ($node/TICS):"; ls "$node/TICS"
echo "== file list of UTILS ($node/files/utils/FILES.BBS):"; cat "$node/files/utils/FILES.BBS"
echo "== file list of NODELIST ($node/files/nodelist/FILES.BBS):"; cat "$node/files/nodelist/FILES.BBS"
echo "== new-file notices ($node/newfiles.txt):"; cat "$node/newfiles.txt"
echo "== new-area notices ($node/netmail/newareas.txt and the netmail beside it):"; cat "$node/netmail/newareas.txt"; ls "$node/netmail"
echo "== file index ($node/Q-RAX.BIN, 16 bytes a file):"; od -A d -t x1 "$node/Q-RAX.BIN" | head -20
exit $status
