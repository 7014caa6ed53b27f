#!/usr/bin/env bash
# scripts/wine-run.sh with a stand-in for Wine: a start that printed nothing is tried again, a
# program that printed keeps its exit code and is run once.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: expected [$2], got [$3]"
    fail=1
  fi
}

# The stand-in fails silently as often as $dir/silent says, then runs "program" $1.
cat >"$dir/wine" <<'STANDIN'
#!/usr/bin/env bash
n=$(cat "$STATE/silent")
echo $(( $(cat "$STATE/starts") + 1 )) >"$STATE/starts"
if [ "$n" -gt 0 ]; then echo $((n - 1)) >"$STATE/silent"; exit 53; fi
case "$1" in
  pass) echo "[  PASSED  ] 1 test."; exit 0 ;;
  fail) echo "[  FAILED  ] 1 test."; echo "to stderr" >&2; exit 1 ;;
esac
STANDIN
chmod +x "$dir/wine"
export STATE=$dir QRAX_WINE=$dir/wine

run() {  # silent-starts program -> sets code, out, starts
  echo "$1" >"$dir/silent"
  echo 0 >"$dir/starts"
  out=$(bash "$here/scripts/wine-run.sh" "$2" 2>"$dir/err")
  code=$?
  starts=$(cat "$dir/starts")
}

run 1 pass
check "one silent start, then a pass" "0 [  PASSED  ] 1 test. 2" "$code $out $starts"
run 2 pass
check "two silent starts, then a pass" "0 3" "$code $starts"
run 5 pass
check "Wine never starts it" "53 3" "$code $starts"
run 0 fail
check "a real failure is not tried again" "1 [  FAILED  ] 1 test. 1" "$code $out $starts"
check "its error stream is passed on" "to stderr" "$(cat "$dir/err")"
[ "$fail" -eq 0 ] && echo "wine-run: every case passed"
exit "$fail"
