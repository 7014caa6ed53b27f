#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with Clang and runs each for a bounded time over a copy of
# its seed corpus, leak detection on. One line per target with the executions done; exits 1 on
# any crash, leak, timeout or sanitizer report, naming the artefact that reproduces it.
# Usage: [QRAX_FUZZ_TARGETS="tic request ..."] scripts/fuzz.sh [BUILD_DIR] [SECONDS_PER_TARGET]
# A finding is replayed with: BUILD_DIR/fuzz/fuzz_<target> <artefact, absolute path> (the targets
# that work on the example node change into their scratch directory).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-10}
repo=$(pwd)

# -O1 and line tables only: a shorter build, and still a file and line in every report.
CC=clang CXX=clang++ cmake -S . -B "$build" -DQRAX_FUZZ=ON -DQRAX_BUILD_TESTS=OFF \
  -DQRAX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" >/dev/null
if [ -n "${QRAX_FUZZ_TARGETS:-}" ]; then  # a blank-separated choice, e.g. "tic request"
  read -ra targets <<<"$QRAX_FUZZ_TARGETS"
else
  mapfile -t targets < <(sed -n 's/^  \([a-z_]*\):qrax_[a-z]*$/\1/p' tests/fuzz/CMakeLists.txt)
fi
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artefacts="$repo/$build/fuzz-artefacts"
mkdir -p "$artefacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0
for t in "${targets[@]}"; do
  corpus="$work/$t"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/"$t"/* "$corpus"/
  dict=()
  [ -f "tests/fuzz/dict/$t.dict" ] && dict=(-dict="$repo/tests/fuzz/dict/$t.dict")
  log="$work/$t.log"
  status=0
  # stdout closed: the readers log to the console, which would only slow the run.
  "$build/fuzz/fuzz_$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -detect_leaks=1 \
    -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$artefacts/$t-" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    failed=1
    printf '%-16s FAILED (exit %s) after %s executions\n' "$t" "$status" "${execs:-?}"
    grep -E 'SUMMARY|runtime error:|ERROR:' "$log" | head -5 | sed 's/^/    /'
    grep -E '^artifact_prefix|Test unit written to' "$log" | sed 's/^/    /'
  else
    printf '%-16s %10s executions in %ss\n' "$t" "${execs:-?}" "$seconds"
  fi
done
exit "$failed"
