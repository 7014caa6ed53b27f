#!/usr/bin/env bash
# Fault sweep: ends qrax with SIGKILL before the Nth call of each system call that changes the
# disk, and makes the Nth write, sync or rename fail with ENOSPC or EIO, during -Scan -Toss, -Mgr
# and -Index -Sort on a small node (tests/faults/fault_node.cpp). After each fault a second run
# of the same switches must finish as a clean run does, and the checker must find every received
# file in the inbound or in its area (never lost, never twice), Q-RAX.TBL reading back with every
# area, Q-RAX.BIN in whole records, the file lists parsing, and every file and TIC due to a
# downlink handed over or still due.
#
#   scripts/faults.sh [BUILD_DIR] [--full]
#
# By default each system call is hit at up to $QRAX_FAULT_SAMPLE points spread over its calls;
# --full hits every call. Prints per mode, fault and call how many calls a clean run makes, how
# many points were hit and how many survived; exits 1 when any point broke an invariant (or was
# never reached), naming it (mode, fault, call, N) and keeping its node directory.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=build
full=0
for arg in "$@"; do
  case $arg in
    --full) full=1 ;;
    *) build=$arg ;;
  esac
done
case $build in /*) ;; *) build=$repo/$build ;; esac
sample=${QRAX_FAULT_SAMPLE:-20}

command -v strace >/dev/null || { echo "faults: strace is needed"; exit 2; }
[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target qrax fault_node >/dev/null
qrax=$build/core/qrax
node_tool=$build/tests/faults/fault_node

work=$(mktemp -d)
keep=0
trap '[ "$keep" -eq 1 ] || rm -rf "$work"' EXIT

run() {  # run DIR SWITCHES...: one qrax run in the node, its exit code
  local dir=$1
  shift
  (cd "$dir" && QRAX_HOME="$dir/" TZ=UTC "$qrax" "$@" </dev/null >/dev/null 2>&1) && return 0 || return $?
}

# The templates: the first batch placed and forwarded, then the second batch and a robot request
# in; for -Index a node whose second batch is placed but not yet forwarded.
"$node_tool" make "$work/first"
run "$work/first" -Index -Scan -Toss || { echo "faults: the first batch failed"; exit 1; }
cp -a "$work/first" "$work/t-scan"
"$node_tool" receive "$work/t-scan"
cp -a "$work/t-scan" "$work/t-index"
run "$work/t-index" -Scan || { echo "faults: the scan of the index template failed"; exit 1; }

modes=(scan mgr index)
declare -A template=([scan]=t-scan [mgr]=t-scan [index]=t-index)
declare -A switches=([scan]="-Scan -Toss" [mgr]="-Mgr" [index]="-Index -Sort")
# The calls that change what is on disk; a kill anywhere else leaves the state of the kill before
# the next of them.
kill_calls=(openat write rename renameat renameat2 unlink unlinkat link linkat mkdir mkdirat
  fsync fdatasync ftruncate fchmod chmod fchmodat utimensat)
# fault name -> injection (%s: the call, %n: N)
declare -A faults=(
  [kill]="%s:signal=KILL:when=%n"
  [enospc]="%s:error=ENOSPC:when=%n+"
  [eio]="%s:error=EIO:when=%n"
)
declare -A fault_calls=(
  [kill]="${kill_calls[*]}"
  [enospc]="write"
  [eio]="write fsync rename renameat renameat2"
)

points() {  # points COUNT: the call numbers to hit
  local count=$1
  if [ "$full" -eq 1 ] || [ "$count" -le "$sample" ]; then
    seq 1 "$count"
  else
    awk -v c="$count" -v s="$sample" 'BEGIN { for (i = 0; i < s; i++) print 1 + int(i * (c - 1) / (s - 1)) }' | uniq
  fi
}

broken=0
declare -A total_hit=() total_ok=()
printf '%-6s %-7s %-10s %6s %6s %8s\n' mode fault call calls points survived
for mode in "${modes[@]}"; do
  read -r -a sw <<<"${switches[$mode]}"
  tpl=$work/${template[$mode]}
  base=$work/base-$mode
  cp -a "$tpl" "$base"
  base_rc=0
  run "$base" "${sw[@]}" || base_rc=$?
  "$node_tool" expect "$base" "$tpl" >"$work/expect-$mode"
  if ! "$node_tool" check "$base" "$work/expect-$mode" >"$work/base-$mode.out"; then
    echo "faults: the clean run of $mode breaks an invariant:"; cat "$work/base-$mode.out"
    keep=1
    exit 1
  fi

  # Calls of a clean run, per system call.
  count=$work/count-$mode
  cp -a "$tpl" "$count"
  (cd "$count" && QRAX_HOME="$count/" TZ=UTC strace -f -qq -o "$work/trace-$mode" \
    -e trace="$(IFS=,; echo "${kill_calls[*]}")" "$qrax" "${sw[@]}" </dev/null >/dev/null 2>&1) || true
  declare -A calls=()
  for c in "${kill_calls[@]}"; do
    calls[$c]=$(grep -cE "^[0-9]+ +$c\(" "$work/trace-$mode" || true)
  done

  for fault in kill enospc eio; do
    for c in ${fault_calls[$fault]}; do
      n_calls=${calls[$c]:-0}
      [ "$n_calls" -gt 0 ] || continue
      hit=0 ok=0
      for n in $(points "$n_calls"); do
        hit=$((hit + 1))
        point=$work/p
        rm -rf "$point"
        cp -a "$tpl" "$point"
        inject=${faults[$fault]//%s/$c}
        inject=${inject//%n/$n}
        { (cd "$point" && QRAX_HOME="$point/" TZ=UTC strace -f -qq -o "$work/injected" -e trace="$c" \
          -e inject="$inject" "$qrax" "${sw[@]}" </dev/null >/dev/null 2>&1) || true; } 2>/dev/null
        # A point that was never reached proves nothing: the sweep itself is then wrong.
        if [ "$fault" = kill ]; then mark='killed by SIGKILL'; else mark='(INJECTED)'; fi
        rc=0
        if ! grep -qF "$mark" "$work/injected"; then
          echo "BROKEN mode=$mode fault=$fault call=$c n=$n: the fault was not injected"
          broken=1
          continue
        fi
        run "$point" "${sw[@]}" || rc=$?
        if [ "$rc" -ne "$base_rc" ]; then
          echo "BROKEN mode=$mode fault=$fault call=$c n=$n: the second run ended with $rc, a clean run with $base_rc"
        elif "$node_tool" check "$point" "$work/expect-$mode" >"$work/check.out"; then
          ok=$((ok + 1))
          continue
        else
          echo "BROKEN mode=$mode fault=$fault call=$c n=$n:"
          sed 's/^/  /' "$work/check.out"
        fi
        broken=1
        keep=1
        mv "$point" "$work/broken-$mode-$fault-$c-$n"
      done
      printf '%-6s %-7s %-10s %6d %6d %8d\n' "$mode" "$fault" "$c" "$n_calls" "$hit" "$ok"
      total_hit[$fault]=$((${total_hit[$fault]:-0} + hit))
      total_ok[$fault]=$((${total_ok[$fault]:-0} + ok))
    done
  done
  unset calls
done

for fault in kill enospc eio; do
  echo "faults: $fault: ${total_ok[$fault]:-0} of ${total_hit[$fault]:-0} points survived"
done
if [ "$broken" -ne 0 ]; then
  echo "faults: broken invariants; the nodes are kept in $work"
  exit 1
fi
echo "faults: every invariant held"
