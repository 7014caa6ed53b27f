#!/usr/bin/env bash
# Packets written by letwrap, tossed by crashmail from its inbound into *.msg areas: each must
# arrive as the message letwrap was asked to write (names, subject, addresses, text).
# Usage: letwrap_crashmail.sh LETWRAP_BINARY
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/crashmail_lib.sh"
letwrap=$(realpath "$1")

node=$scratch/node
crashmail_node "$node" 2:5020/1 2:5020/999 LETWRAP.TEST

# The text a sysop writes on Linux (LF line ends) and one written for FidoNet (CR line ends).
printf 'Hello from the point.\nSecond line, with a tab\there.\n' >"$scratch/lf.txt"
printf 'Weekly report\rLine two\r\rLine four\r' >"$scratch/cr.txt"
# A new-file announcement made from a TIC with the template in the current folder. It follows
# the other echomail into the same area, most often in the same second: crashmail drops a
# message whose MSGID it has seen in the area as a duplicate.
crlf "Area FILES" "Origin 2:5020/1" "From 2:5020/1" "File NEWS.ZIP" "Desc First line" \
  "Desc Weekly news" "Crc 01234567" >"$scratch/news.tic"
printf 'New file ~N in ~E from ~O: ~?\rSent by ~F~x\r' >"$scratch/newtic.tpl"
printf 'New file NEWS.ZIP in FILES from 2:5020/1: Weekly news\rSent by 2:5020/1\r' >"$scratch/news.txt"

# kind | letwrap switches | text file | the text it gives | area folder | from | to | subject |
# origin address | netmail kludges beside MSGID and PID
cases=(
  "netmail|-O2:5020/999.2 -D2:5020/1 -UPoint_sysop -TSysop_of_1 -SHello_there|cr.txt|cr.txt|netmail|Point sysop|Sysop of 1|Hello there|2:5020/999.2|FMPT 2,INTL 2:5020/1 2:5020/999"
  "netmail|-O2:5020/999 -D2:5020/1 -SLF_text|lf.txt|lf.txt|netmail|Letwrap|All|LF text|2:5020/999.0|INTL 2:5020/1 2:5020/999"
  "echomail|-O2:5020/999 -D2:5020/1 -ALETWRAP.TEST -UAnnouncer -TAll -SNew_files|cr.txt|cr.txt|echo/LETWRAP.TEST|Announcer|All|New files|2:5020/999.0|"
  "echomail|-O2:5020/999 -D2:5020/1 -ALETWRAP.TEST -UQ-Rax -SNew_file|news.tic|news.txt|echo/LETWRAP.TEST|Q-Rax|All|New file|2:5020/999.0|"
)

for c in "${cases[@]}"; do
  IFS='|' read -r kind switches text gives folder from to subject origin kludges <<<"$c"
  rm -f "$node/$folder"/*.msg
  # shellcheck disable=SC2086  # the switches are words
  (cd "$scratch" && timeout 10 "$letwrap" $switches "-F$text" "-P$node/in") >"$scratch/letwrap.out" 2>&1 ||
    fail "$kind: letwrap ended with $?: $(cat "$scratch/letwrap.out")"
  crashmail_run "$node" TOSS
  [ -z "$(ls "$node/in")" ] || fail "$kind: crashmail left $(ls "$node/in") in its inbound"
  [ -z "$(ls "$node/bad")" ] || fail "$kind: crashmail put the message into BAD"
  msgs=("$node/$folder"/*.msg)
  [ ${#msgs[@]} -eq 1 ] && [ -f "${msgs[0]}" ] || fail "$kind: ${#msgs[@]} messages in $folder"
  m=${msgs[0]}
  [ "$(msg_field "$m" 0 36)" = "$from" ] || fail "$kind: from-name '$(msg_field "$m" 0 36)'"
  [ "$(msg_field "$m" 36 36)" = "$to" ] || fail "$kind: to-name '$(msg_field "$m" 36 36)'"
  [ "$(msg_field "$m" 72 72)" = "$subject" ] || fail "$kind: subject '$(msg_field "$m" 72 72)'"
  { cat "$scratch/$gives"; printf '\r--- Letwrap utility 1.8\r * Origin:  (%s)\r' "$origin"; } >"$scratch/expected"
  msg_text "$m" >"$scratch/actual"
  same_bytes "$scratch/expected" "$scratch/actual" "$kind: the text of $text"
  msg_body "$m" | tr '\r' '\n' | grep -a $'^\x01' >"$scratch/kludges"
  grep -aqE $'^\x01'"MSGID: $origin [0-9a-f]{8}\$" "$scratch/kludges" || fail "$kind: MSGID: $(cat -v "$scratch/kludges")"
  IFS=',' read -r -a wanted <<<"PID: Letwrap ver 1.8${kludges:+,$kludges}"
  for k in "${wanted[@]}"; do
    grep -aqFx $'\x01'"$k" "$scratch/kludges" || fail "$kind: no kludge $k in $(cat -v "$scratch/kludges")"
  done
  # netmail header: origin node and net, destination node and net
  words="$(msg_word "$m" 168) $(msg_word "$m" 172) $(msg_word "$m" 166) $(msg_word "$m" 174)"
  [ "$kind" = echomail ] || [ "$words" = "999 5020 1 5020" ] || fail "$kind: addressed $words"
  echo "ok: $kind $switches -F$text"
done
