# Helpers shared by the interop scenarios: a scratch folder removed on exit, processes started
# here stopped on exit, bounded waits, free loopback ports, byte comparisons, qrax runs.
# shellcheck shell=bash

set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qrax-interop.XXXXXX")
started=()

cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ "${QRAX_INTEROP_KEEP:-}" = 1 ]; then
    echo "kept: $scratch" >&2
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_for SECONDS COMMAND...: polls COMMAND every tenth of a second until it succeeds; fails
# after SECONDS.
wait_for() {
  local limit=$(($1 * 10))
  shift
  local i
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# free_port: prints a loopback port nobody listens on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    port_is_free "$p" && { echo "$p"; return; }
  done
}

# same_bytes EXPECTED_FILE ACTUAL_FILE WHAT: byte-for-byte comparison with a readable difference.
same_bytes() {
  if ! cmp -s "$1" "$2"; then
    echo "--- expected ($1)" >&2
    od -c "$1" | head -40 >&2
    echo "--- actual ($2)" >&2
    od -c "$2" | head -40 >&2
    fail "$3"
  fi
}

# crlf LINE...: the lines joined with CR LF.
crlf() {
  printf '%s\r\n' "$@"
}

# run_qrax DIR SWITCH...: $qrax in the node folder, which is also its program folder.
run_qrax() {
  local dir=$1 rc=0
  shift
  (cd "$dir" && QRAX_HOME="$dir/" timeout 30 "$qrax" "$@") >>"$dir/qrax.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "qrax $* in $dir ended with $rc: $(cat "$dir/qrax.out" "$dir/qrax.log" 2>&1)"
}
