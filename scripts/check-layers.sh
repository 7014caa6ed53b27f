#!/usr/bin/env bash
# Keeps the layers apart. Refuses, with the offending lines:
#   - an #include "folder/..." that the including folder may not use (an include running upward),
#   - ending the process (exit, abort) in a library below core/: only core/ maps failures to exit
#     codes (the child's _exit after a failed exec in the platform layer is no such end),
#   - an operating-system header outside the platform layer (common/platform_*.cpp and the
#     private header its POSIX files share).
# Usage: scripts/check-layers.sh   (exit 1 when anything is refused)
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder may include besides itself, lowest layer first. A new folder gets a line here.
#   common < ftn < stores (config < areas, config < netmail) < stages < core
declare -A may_include=(
  [common]=""
  [ftn]="common"
  [config]="common ftn"
  [areas]="common ftn config"
  [netmail]="common ftn"
  [receiving]="common ftn config areas netmail"
  [forwarding]="common ftn config areas netmail receiving"
  [robot]="common ftn config areas netmail receiving"
  [core]="common ftn config areas netmail receiving forwarding robot"
  [letwrap]="common ftn"
  [morvane]="common ftn"
)
# Folders that may include anything.
free_folders="tests bench examples"
# Libraries that never end the process.
no_exit_folders="common ftn config areas netmail receiving forwarding robot"
# Headers of an operating system rather than of C++ or C.
os_headers='unistd\.h|fcntl\.h|dirent\.h|termios\.h|poll\.h|pwd\.h|grp\.h|dlfcn\.h|pthread\.h|sys/[a-z_/]+\.h|windows\.h|winsock2?\.h|io\.h|direct\.h|process\.h'

problems=0
refuse() {  # file, line number, line text, reason
  printf '%s:%s: %s\n    -> %s\n' "$1" "$2" "$3" "$4"
  problems=$((problems + 1))
}

listed() {  # word, list
  [[ " $2 " == *" $1 "* ]]
}

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  folder=${file%%/*}
  [ "$folder" = "$file" ] && folder="."
  if listed "$folder" "$free_folders"; then
    continue
  fi
  if [ -z "${may_include[$folder]+set}" ]; then
    refuse "$file" 1 "(folder $folder/)" "folder missing from the table in scripts/check-layers.sh"
    continue
  fi
  allowed=${may_include[$folder]}

  while IFS=: read -r line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    [[ "$target" == */* ]] || continue  # a header beside the including file
    to=${target%%/*}
    [ "$to" = "$folder" ] && continue
    if ! listed "$to" "$allowed"; then
      refuse "$file" "$line" "$text" "$folder/ may include only itself${allowed:+ and: $allowed}"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)

  if listed "$folder" "$no_exit_folders"; then
    # Comments are left out; a name ending in exit (_exit, atexit) is no call of exit.
    while IFS=: read -r line text; do
      refuse "$file" "$line" "$text" "nothing below core/ ends the process: report the failure"
    done < <(sed -E 's://.*$::' "$file" | grep -nE '(^|[^[:alnum:]_])(exit|abort)[[:space:]]*\(' || true)
  fi

  if [[ "$file" != common/platform_*.cpp && "$file" != common/platform_posix_internal.h ]]; then
    while IFS=: read -r line text; do
      refuse "$file" "$line" "$text" "operating-system headers belong in common/platform_*.cpp"
    done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" "$file" || true)
  fi
done

if [ "$problems" -gt 0 ]; then
  echo "check-layers: $problems refused" >&2
  exit 1
fi
echo "check-layers: ${#files[@]} files, every include runs downward"
