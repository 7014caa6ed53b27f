# crashmail nodes for the interop scenarios: a configuration with a *.msg netmail area, a BAD
# area, echo areas, and the linked nodes with a route to each.
# shellcheck shell=bash

# crashmail_node DIR ADDRESS LINKS [ECHO_TAG...]: folders and crashmail.prefs of a node linked to
# the blank-separated LINKS (netmail to each is routed straight there; echo areas go to the first).
crashmail_node() {
  local dir=$1 address=$2 links=$3 link
  shift 3
  mkdir -p "$dir/in" "$dir/out" "$dir/tmp" "$dir/netmail" "$dir/bad"
  {
    echo "SYSOP \"Sysop of $address\""
    echo "LOGFILE \"$dir/crashmail.log\""
    echo "LOGLEVEL 5"
    echo "DUPEFILE \"$dir/dupes\" 200"
    echo "DUPEMODE BAD"
    echo "DEFAULTZONE 2"
    echo "INBOUND \"$dir/in\""
    echo "OUTBOUND \"$dir/out\""
    echo "TEMPDIR \"$dir/tmp\""
    echo "CREATEPKTDIR \"$dir/tmp\""
    echo "PACKETDIR \"$dir/out\""
    echo "STATSFILE \"$dir/crashmail.stats\""
    echo "AKA $address"
    echo "DOMAIN \"FidoNet\""
    for link in $links; do
      echo "NODE $link \"\" \"\""
      echo "ROUTE \"$link\" \"$link\" $address"
    done
    echo "NETMAIL \"NETMAIL\" $address MSG \"$dir/netmail\""
    echo "AREA \"BAD\" $address MSG \"$dir/bad\""
    local tag
    for tag in "$@"; do
      mkdir -p "$dir/echo/$tag"
      echo "AREA \"$tag\" $address MSG \"$dir/echo/$tag\""
      echo "EXPORT ${links%% *}"
    done
  } >"$dir/crashmail.prefs"
}

# crashmail_run DIR ARG...: crashmail with the node's configuration; its output goes to DIR/cm.out.
crashmail_run() {
  local dir=$1
  shift
  timeout 30 crashmail SETTINGS "$dir/crashmail.prefs" "$@" >>"$dir/cm.out" 2>&1 ||
    fail "crashmail $* for $dir ended with $?: $(tail -20 "$dir/cm.out")"
}

# msg_field FILE OFFSET LENGTH: a zero-terminated text field of a stored message header (what
# follows the zero byte is left out: crashmail does not clear it).
msg_field() {
  dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr '\0' '\n' | head -n 1
}

# msg_word FILE OFFSET: a little-endian 16-bit number of a stored message header.
msg_word() {
  od -A n -t u2 -j "$2" -N 2 "$1" | tr -d ' '
}

# msg_body FILE: the text after the 190-byte header, up to its terminating zero byte.
msg_body() {
  perl -0777 -ne 'print substr($_, 190) =~ s/\0.*//sr' "$1"
}

# msg_text FILE: the body without its kludge lines (those that start with byte 1).
msg_text() {
  perl -0777 -ne 'print grep { !/^\x01/ } split /(?<=\r)/, substr($_, 190) =~ s/\0.*//sr' "$1"
}
