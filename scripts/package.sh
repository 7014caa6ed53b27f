#!/usr/bin/env bash
# Builds the Debian package qrax_<version>_<arch>.deb from the tree.
# Usage: scripts/package.sh [BUILD_DIR] [extra cmake options]
# Needs dpkg-dev (dpkg-shlibdeps computes the library dependencies, dpkg-buildflags the
# hardening flags) and gzip. The package is left in BUILD_DIR; its name is the last line printed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
shift || true
# Debian's compiler and linker flags, every hardening among them, instead of a build type's own.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DQRAX_BUILD_TESTS=OFF -DQRAX_DEFAULT_HOME=/var/lib/qrax -DQRAX_COMPRESS_DOCS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/qrax_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/qrax_*.deb
