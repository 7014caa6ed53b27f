#!/usr/bin/env bash
# Builds the Debian package and checks it: its file list, lintian (no error), and the programs
# run from the unpacked package: --version, and --check on the shipped example configuration
# with only its paths moved into a scratch folder.
# Usage: scripts/check-package.sh [BUILD_DIR] [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
shift || true
bash scripts/package.sh "$build" "$@"
deb=$(ls "$build"/qrax_*.deb)
fail() {
  echo "check-package: $*" >&2
  exit 1
}

# The file list: exactly these files (directories aside), manual pages when docs/man has them.
doc=./usr/share/doc/qrax
expected=(./usr/bin/qrax ./usr/bin/letwrap ./usr/bin/morvane
  "$doc/README.md" "$doc/copyright" "$doc/changelog.gz" ./usr/share/lintian/overrides/qrax)
for f in examples/package/*; do expected+=("$doc/examples/${f##*/}"); done
for page in docs/man/*.[15]; do
  [ -f "$page" ] || continue
  expected+=("./usr/share/man/man${page##*.}/${page##*/}.gz")
done
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$listed" != "$want" ]; then
  diff <(echo "$want") <(echo "$listed") >&2 || true
  fail "the package's files differ from the list above (< expected, > in the package)"
fi
dpkg-deb -c "$deb" | grep -q ' \./var/lib/qrax/$' || fail "no directory /var/lib/qrax"

# lintian: errors fail the check; warnings are shown.
lintian --fail-on error "$deb" ||
  fail "lintian reports errors"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
qrax=$scratch/root/usr/bin/qrax
version=$("$qrax" --version)
[[ $version == "Q-Rax "*".LNX" ]] || fail "qrax --version said: $version"
echo "check-package: $version"
for p in letwrap morvane; do
  "$scratch/root/usr/bin/$p" --version >/dev/null || fail "$p --version failed"
done

# Without QRAX_HOME the installed qrax looks in /var/lib/qrax.
out=$(env -u QRAX_HOME "$qrax" --check 2>&1 || true)
grep -q "/var/lib/qrax/Q-RAX.CTL" <<<"$out" || fail "without QRAX_HOME: $out"

# The example node with its paths moved into the scratch folder.
home=$scratch/node/lib
mkdir -p "$scratch/node"
cp -r "$scratch/root/usr/share/doc/qrax/examples" "$home"
sed -i -e "s|/var/lib/qrax|$home|g" -e "s|/var/spool/ftn|$scratch/node/spool|g" \
  -e "s|/var/log/qrax|$scratch/node/log|g" -e "s|/srv/ftn|$scratch/node/srv|g" \
  "$home/Q-RAX.CTL" "$home/Q-RAX.TBL"
mkdir -p "$scratch"/node/spool/{inbound,tics,outbound,boxes,netmail} "$scratch/node/log" \
  "$scratch"/node/srv/files/{utils,nodelist,news,local}
status=0
out=$(cd "$home" && QRAX_HOME=$home "$qrax" --check) || status=$?
echo "$out"
[ "$status" -eq 0 ] || fail "qrax --check on the example ended with $status"
grep -qx "Q-Rax check: 0 errors, 0 warnings" <<<"$out" ||
  fail "qrax --check found something in the shipped example"

# The road of a file on that node: two files from the uplink placed and sent on to the downlinks.
spool=$scratch/node/spool
cp examples/node/inbound/{7ZIP2301.ZIP,ab000001.tic,NODELIST.Z60,ab000002.tic} "$spool/inbound/"
(cd "$home" && QRAX_HOME=$home "$qrax" -Scan -Toss >/dev/null 2>&1) || fail "qrax -Scan -Toss failed"
files=$scratch/node/srv/files
for f in "$files/utils/7ZIP2301.ZIP" "$files/nodelist/NODELIST.Z60" \
  "$spool/boxes/024SS00L.00/7ZIP2301.ZIP" "$spool/boxes/024SS00L.00/NODELIST.Z60"; do
  [ -f "$f" ] || fail "after -Scan -Toss there is no $f"
done
tr -d '\r' <"$spool/outbound/139c0011.flo" | grep -qx "$files/nodelist/NODELIST.Z60" ||
  fail "the flow file of 2:5020/17 does not list the nodelist"
grep -q "7ZIP2301.ZIP" "$spool/boxes/024SS00N.00H/TOBESENT.\$\$\$" ||
  fail "the TOBESENT list of 2:5020/23 lacks the file"
ls "$spool"/netmail/*.msg >/dev/null || fail "no file-attach netmail for 2:5020/30"
echo "check-package: passed"
