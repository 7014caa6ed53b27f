#!/usr/bin/env bash
# Formats every manual page as man -l does and fails on any word from groff: a page that
# warns shows the reader a broken or garbled text.
#   man_pages_test.sh DIR          checks DIR/*.[1-8]
#   man_pages_test.sh --self-test  checks that broken pages are caught
# Exit 77 (skipped) without groff.
set -u

if ! command -v groff >/dev/null 2>&1; then
  echo "groff not found: manual pages not checked"
  exit 77
fi

# Prints what is wrong with one page; silent when it is clean.
check_page() {
  local page=$1 base name section th
  base=$(basename "$page")
  name=${base%.*}
  section=${base##*.}
  if LC_ALL=C grep -n '[^[:print:][:space:]]' "$page" >/dev/null; then
    # groff reads these pages without preconv: a byte outside ASCII comes out garbled.
    echo "$page: bytes outside ASCII (write them as roff escapes)"
  fi
  th=$(grep -m1 '^\.TH ' "$page")
  # The title must name the page as man and apropos will look it up.
  local want_title want_section
  want_title=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]' | sed 's/-/\\-/g')
  want_section=$section
  if [ -z "$th" ]; then
    echo "$page: no .TH line"
  else
    set -- $th
    if [ "${2:-}" != "$want_title" ] || [ "${3:-}" != "$want_section" ]; then
      echo "$page: .TH names ${2:-?}(${3:-?}), the file is $want_title($want_section)"
    fi
  fi
  local out
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -n "$out" ] && printf '%s: groff -man -ww -z:\n%s\n' "$page" "$out"
  out=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
  [ -n "$out" ] && printf '%s: groff -man -Tutf8 -ww:\n%s\n' "$page" "$out"
  return 0
}

check_dir() {
  local dir=$1 page found=0 failed=0 report
  for page in "$dir"/*.[1-8]; do
    [ -e "$page" ] || continue
    found=$((found + 1))
    report=$(check_page "$page")
    if [ -n "$report" ]; then
      printf '%s\n' "$report"
      failed=$((failed + 1))
    fi
  done
  if [ "$found" -eq 0 ]; then
    echo "no manual pages in $dir"
    return 1
  fi
  echo "$found manual pages, $failed with faults"
  [ "$failed" -eq 0 ]
}

self_test() {
  local tmp status=0
  tmp=$(mktemp -d) || return 1
  trap 'rm -rf "$tmp"' RETURN
  local good='.TH DEMO 1 "2026" "Q-Rax" "Test"
.SH NAME
demo \- a page
.SH DESCRIPTION
Runs
.B demo
with
.BR \-x .'
  # Each case: a file name, then the page's text; every one holds one fault.
  local -a names=(
    demo.1
    demo.1
    demo.1
    demo.1
    demo.1
    other.1
    demo.5
  )
  local -a pages=(
    "$good
.XY unknown macro"
    "$good
'This line starts with an apostrophe and vanishes."
    "$good
A backslash \\q that is no escape."
    "$good
A font \\fZchange\\fP that does not exist."
    "$(printf '%s\nCaf\303\251 in UTF-8.' "$good")"
    "$good"
    "$good"
  )
  local i
  mkdir "$tmp/clean"
  printf '%s\n' "$good" > "$tmp/clean/demo.1"
  if ! check_dir "$tmp/clean" >/dev/null; then
    echo "self-test: a clean page was refused:"
    check_dir "$tmp/clean"
    status=1
  fi
  for i in "${!pages[@]}"; do
    rm -rf "$tmp/case"
    mkdir "$tmp/case"
    printf '%s\n' "${pages[$i]}" > "$tmp/case/${names[$i]}"
    local report
    if report=$(check_dir "$tmp/case"); then
      echo "self-test: case $i (${names[$i]}) not caught:"
      cat "$tmp/case/${names[$i]}"
      status=1
    else
      echo "self-test: case $i caught: $(printf '%s\n' "$report" | grep -v '^[0-9]* manual pages' | tail -n 1)"
    fi
  done
  [ "$status" -eq 0 ] && echo "self-test: every broken page caught"
  return "$status"
}

case "${1:-}" in
  --self-test) self_test ;;
  "") echo "usage: $0 DIR | --self-test" >&2; exit 2 ;;
  *) check_dir "$1" ;;
esac
