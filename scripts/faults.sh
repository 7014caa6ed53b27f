#!/usr/bin/env bash
# Fault sweep: ends qrax with SIGKILL before the Nth call of each system call that changes the
# disk, and makes the Nth write, sync or rename fail with ENOSPC or EIO, during -Scan -Toss, -Mgr
# and -Index -Sort on a small node (tests/faults/fault_node.cpp); the calls on the TOBESENT.$$$
# lists are hit on their own as well. What a complete run must leave is worked out
# from the node's configuration, inbound and MAIL_IN before any run; the clean run must meet it
# and end with 0. After each fault, one more run of the same switches (for -Index -Sort followed
# by the -Scan -Toss that places and forwards what waits in the inbound) must end with 0 and
# meet it too: every received file placed or kept (never lost, never twice), the areas and downlinks,
# every delivery handed over by the downlink's method or held as a delayed record (the file and
# a TIC describing it), Q-RAX.BIN in whole records, and every file list parsing and equal to the
# clean run's.
#
#   [QRAX_FAULT_MODES="scan mgr index"] scripts/faults.sh [BUILD_DIR] [--full]
#
# By default each call is hit at up to $QRAX_FAULT_SAMPLE points spread evenly over its calls;
# --full hits every call. Prints per mode, fault and call how many calls a clean run makes, how
# many points were hit and how many survived, then the points per mode and fault; exits 1 when
# any point broke an expectation (or was never reached), or a mode and fault hit no point,
# naming it (mode, fault, call, N) and keeping its node directory.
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
sample=${QRAX_FAULT_SAMPLE:-12}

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

# The template: the first batch placed and forwarded, then the second batch and a robot request
# in. Every mode starts from it, so received files wait in the inbound when a fault strikes. (A
# node whose files are placed but not yet forwarded would prove nothing for -Index, which marks
# every file of the areas forwarded.)
"$node_tool" make "$work/first"
run "$work/first" -Index -Scan -Toss || { echo "faults: the first batch failed"; exit 1; }
tpl=$work/template
cp -a "$work/first" "$tpl"
"$node_tool" receive "$tpl"
mapfile -t lists < <("$node_tool" lists "$tpl")
[ "${#lists[@]}" -gt 0 ] || { echo "faults: the node has no TOBESENT.\$\$\$ list"; exit 1; }

modes=(scan mgr index)
# A blank-separated choice, e.g. QRAX_FAULT_MODES=scan, to reproduce a finding faster.
[ -z "${QRAX_FAULT_MODES:-}" ] || read -r -a modes <<<"$QRAX_FAULT_MODES"
declare -A switches=([scan]="-Scan -Toss" [mgr]="-Mgr" [index]="-Index -Sort")
# the run that follows a mode's run, clean or faulted, and completes what the node asks for
declare -A then=([index]="-Scan -Toss")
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
# CALL@list: only the calls on the TOBESENT.$$$ lists, counted among themselves.
declare -A fault_calls=(
  [kill]="${kill_calls[*]} openat@list write@list"
  [enospc]="write write@list"
  [eio]="write fsync rename renameat renameat2 write@list"
)

points() {  # points COUNT: the call numbers to hit
  local count=$1
  if [ "$full" -eq 1 ] || [ "$count" -le "$sample" ]; then
    seq 1 "$count"
  else
    awk -v c="$count" -v s="$sample" 'BEGIN { for (i = 0; i < s; i++) print 1 + int(i * (c - 1) / (s - 1)) }' | uniq
  fi
}

# -P for every list, as the program names it and as the kernel resolves its descriptor.
list_paths() {  # list_paths NODE_DIR
  local l
  for l in "${lists[@]}"; do
    printf -- '-P\n%s\n' "$l"
    case $l in /*) ;; *) printf -- '-P\n%s\n' "$1/$l" ;; esac
  done
}

broken=0
declare -A total_hit=() total_ok=() mode_hit=()
printf '%-6s %-7s %-11s %6s %6s %8s\n' mode fault call calls points survived
for mode in "${modes[@]}"; do
  read -r -a sw <<<"${switches[$mode]}"
  read -r -a more <<<"${then[$mode]:-}"
  expect=$work/expect-$mode
  "$node_tool" expect "$tpl" "$mode" >"$expect"

  # The clean run, traced: it must end with 0 and meet the expectations; its calls are counted
  # per system call (descriptors shown with their paths, to tell the lists' calls apart).
  base=$work/base-$mode
  cp -a "$tpl" "$base"
  base_rc=0
  (cd "$base" && QRAX_HOME="$base/" TZ=UTC strace -f -qq -y -o "$work/trace-$mode" \
    -e trace="$(IFS=,; echo "${kill_calls[*]}")" "$qrax" "${sw[@]}" </dev/null >/dev/null 2>&1) ||
    base_rc=$?
  if [ "$base_rc" -eq 0 ] && [ "${#more[@]}" -gt 0 ]; then run "$base" "${more[@]}" || base_rc=$?; fi
  if [ "$base_rc" -ne 0 ]; then
    echo "faults: the clean run of $mode (${switches[$mode]} ${then[$mode]:-}) ended with $base_rc"
    keep=1
    exit 1
  fi
  if ! "$node_tool" check "$base" "$expect" "$base" >"$work/base-$mode.out"; then
    echo "faults: the clean run of $mode does not do what the node asks for:"
    sed 's/^/  /' "$work/base-$mode.out"
    keep=1
    exit 1
  fi
  if [ ! -s "$work/trace-$mode" ]; then
    echo "faults: strace left no trace of the clean run of $mode: no fault can be placed"
    exit 1
  fi
  declare -A calls=()
  for c in "${kill_calls[@]}"; do
    calls[$c]=$(grep -cE "^[0-9]+ +$c\(" "$work/trace-$mode" || true)
  done
  calls[openat@list]=$(grep -cE '^[0-9]+ +openat\([^,]*, "[^"]*TOBESENT\.\$\$\$"' "$work/trace-$mode" || true)
  calls[write@list]=$(grep -cE '^[0-9]+ +write\([0-9]+<[^>]*/TOBESENT\.\$\$\$>' "$work/trace-$mode" || true)

  for fault in kill enospc eio; do
    for target in ${fault_calls[$fault]}; do
      n_calls=${calls[$target]:-0}
      [ "$n_calls" -gt 0 ] || continue
      c=${target%@list}
      hit=0 ok=0
      for n in $(points "$n_calls"); do
        hit=$((hit + 1))
        point=$work/p
        rm -rf "$point"
        cp -a "$tpl" "$point"
        inject=${faults[$fault]//%s/$c}
        inject=${inject//%n/$n}
        only=()
        [ "$target" = "$c" ] || mapfile -t only < <(list_paths "$point")
        { (cd "$point" && QRAX_HOME="$point/" TZ=UTC strace -f -qq -o "$work/injected" "${only[@]}" \
          -e trace="$c" -e inject="$inject" "$qrax" "${sw[@]}" </dev/null >/dev/null 2>&1) || true; } 2>/dev/null
        # A point that was never reached proves nothing: the sweep itself is then wrong.
        if [ "$fault" = kill ]; then mark='killed by SIGKILL'; else mark='(INJECTED)'; fi
        if ! grep -qF "$mark" "$work/injected"; then
          echo "BROKEN mode=$mode fault=$fault call=$target n=$n: the fault was not injected"
          broken=1
          continue
        fi
        rc=0
        run "$point" "${sw[@]}" || rc=$?
        if [ "$rc" -eq 0 ] && [ "${#more[@]}" -gt 0 ]; then run "$point" "${more[@]}" || rc=$?; fi
        if [ "$rc" -ne 0 ]; then
          echo "BROKEN mode=$mode fault=$fault call=$target n=$n: the second run ended with $rc"
        elif "$node_tool" check "$point" "$expect" "$base" >"$work/check.out"; then
          ok=$((ok + 1))
          continue
        else
          echo "BROKEN mode=$mode fault=$fault call=$target n=$n:"
          sed 's/^/  /' "$work/check.out"
        fi
        broken=1
        keep=1
        mv "$point" "$work/broken-$mode-$fault-$target-$n"
      done
      printf '%-6s %-7s %-11s %6d %6d %8d\n' "$mode" "$fault" "$target" "$n_calls" "$hit" "$ok"
      total_hit[$fault]=$((${total_hit[$fault]:-0} + hit))
      total_ok[$fault]=$((${total_ok[$fault]:-0} + ok))
      mode_hit[$mode-$fault]=$((${mode_hit[$mode-$fault]:-0} + hit))
      [ "$target" = "$c" ] || mode_hit[$mode-$fault-list]=$((${mode_hit[$mode-$fault-list]:-0} + hit))
    done
  done
  unset calls
done

# Points per mode and fault (in brackets those on the TOBESENT.$$$ lists); a mode a fault never
# hit proves nothing about it.
printf '\n%-6s %16s %16s %16s\n' mode 'kill (lists)' 'enospc (lists)' 'eio (lists)'
for mode in "${modes[@]}"; do
  row=$(printf '%-6s' "$mode")
  for fault in kill enospc eio; do
    all=${mode_hit[$mode-$fault]:-0}
    row+=$(printf ' %11d (%2d)' "$all" "${mode_hit[$mode-$fault-list]:-0}")
    if [ "$all" -eq 0 ]; then
      echo "BROKEN mode=$mode fault=$fault: no fault point was hit"
      broken=1
    fi
  done
  echo "$row"
done
for fault in kill enospc eio; do
  echo "faults: $fault: ${total_ok[$fault]:-0} of ${total_hit[$fault]:-0} points survived"
done
if [ "$broken" -ne 0 ]; then
  [ "$keep" -eq 0 ] || echo "faults: broken expectations; the nodes are kept in $work"
  exit 1
fi
echo "faults: every expectation held"
