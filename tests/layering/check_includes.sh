#!/usr/bin/env bash
# The layers of src/ and what each may include (docs/architecture.md): a file
# of one folder includes only its own folder and the folders before it in
# LAYERS; the public headers are included only by the layers that speak
# them (PUBLIC_HEADER_USERS); the programs
# in tools/ include of src/ only base/ and read/ (what orvella_base and
# orvella_read give them), and read/ of platform/ only the capture lock
# that orvella_read carries. Prints every include that breaks a rule.
#   check_includes.sh [SOURCE_DIR]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)

# Lowest first.
LAYERS=(base platform read timecode format index riff capture integrity recovery api writer
  queue parts capi)
# The layers that may include each public header: the core below them keeps
# results and descriptions of its own.
declare -A PUBLIC_HEADER_USERS=(
  [orvella.h]=" api "
  [orvella_c.h]=" integrity writer queue parts capi "
)
TOOL_MAY_INCLUDE=" base read "

declare -A rank
for i in "${!LAYERS[@]}"; do rank[${LAYERS[$i]}]=$i; done

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# The file an include names, relative to root: beside the including file
# first, then under src/ (the include directory the targets give).
resolve() {
  local dir=$1 name=$2 path
  path=$(realpath -m --relative-to="$root" "$dir/$name")
  if [ ! -e "$root/$path" ] && [ -e "$root/src/$name" ]; then
    path=$(realpath -m --relative-to="$root" "$root/src/$name")
  fi
  echo "$path"
}

for folder in "$root"/src/*/; do
  name=$(basename "$folder")
  [ -n "${rank[$name]+set}" ] ||
    fail "src/$name: a folder with no place in the layers (add it to LAYERS here and to docs/architecture.md)"
done

while IFS= read -r file; do
  rel=${file#"$root"/}
  layer=$(echo "$rel" | cut -d/ -f2)
  [ -n "${rank[$layer]+set}" ] || continue
  while IFS= read -r line; do
    inc=$(sed -E 's/^[0-9]+:#include "([^"]+)".*/\1/' <<<"$line")
    at=${line%%:*}
    target=$(resolve "$(dirname "$file")" "$inc")
    top=${target%%/*}
    if [ "$top" = include ]; then
      header=${target#include/}
      users=${PUBLIC_HEADER_USERS[$header]-}
      [[ $users == *" $layer "* ]] ||
        fail "$rel:$at: includes the public header $inc: only src/{$(echo $users | tr ' ' ',')} speak it"
      continue
    fi
    [ "$top" = src ] || continue
    to=$(echo "$target" | cut -d/ -f2)
    [ "$to" = "$layer" ] && continue
    if [ -z "${rank[$to]+set}" ]; then
      fail "$rel:$at: includes $inc, in src/$to, which has no place in the layers"
    elif [ "${rank[$to]}" -gt "${rank[$layer]}" ]; then
      fail "$rel:$at: includes $inc: src/$layer lies below src/$to"
    elif [ "$layer" = read ] && [ "$to" = platform ] && [ "$target" != src/platform/capture_lock.h ]; then
      fail "$rel:$at: includes $inc: orvella_read carries of src/platform only the capture lock"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:#include /')
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)

if [ -d "$root/tools" ]; then
  while IFS= read -r file; do
    rel=${file#"$root"/}
    while IFS= read -r line; do
      inc=$(sed -E 's/^[0-9]+:#include "([^"]+)".*/\1/' <<<"$line")
      at=${line%%:*}
      target=$(resolve "$(dirname "$file")" "$inc")
      [ "${target%%/*}" = src ] || continue
      to=$(echo "$target" | cut -d/ -f2)
      [[ $TOOL_MAY_INCLUDE == *" $to "* ]] ||
        fail "$rel:$at: includes $inc: a program includes of src/ only base/ and read/"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:#include /')
  done < <(find "$root/tools" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
fi

if [ $failures -ne 0 ]; then
  echo "$failures include(s) against the layers"
  exit 1
fi
echo "the includes of src/ and tools/ keep to the layers"
