#!/usr/bin/env bash
# Runs one Windows test program under Wine (the cross build's test emulator). Under load Wine
# now and then fails to start a program at all: it ends at once, printing nothing. A test
# program always prints, so such a start is tried again (twice at most) before it counts; a
# program that printed anything keeps its exit code, so a real failure still fails.
set -u
wine=${QRAX_WINE:-wine}
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>"$err"
  code=$?
  if [ "$code" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    break
  fi
  echo "wine-run: $1 ended with $code and printed nothing (start $attempt of 3)" >&2
  sleep 1
done
cat "$out"
cat "$err" >&2
exit "$code"
