#!/usr/bin/env bash
# Cross-builds the Windows programs and tests with mingw-w64 and runs the tests under Wine.
# Usage: scripts/win32.sh [BUILD_DIR] [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win32}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)

# A Wine of our own in the build directory, quiet, without the .NET and HTML installers; the
# build already runs the test programs (to list their tests), so Wine is set up first. A
# persistent wineserver saves its start-up on every one of the many program starts.
export WINEDEBUG=-all
export WINEPREFIX="$build/wine"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# The persistent server first, so that wineboot and every test use it (a second one refuses
# to start while any server of the prefix runs).
wineserver -p || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1 || true

# -O1 without debug information: the test programs compile in much less time.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 "$@"
cmake --build "$build" -j"$(nproc)"
# Tests not yet green under Wine, one per line with its reason (tests/win32-pending.txt):
# listed there, left out here, so that every other test must pass.
pending=$(sed -e 's/[[:space:]]*#.*//' -e '/^$/d' tests/win32-pending.txt | paste -sd'|')
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${pending:+-E "^($pending)\$"}
