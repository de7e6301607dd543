#!/usr/bin/env bash
# The layering check: every `#include "folder/..."` under src/ must name the
# file's own folder or one of a lower layer, in the order src/LAYERS gives.
# Prints each include that reaches upward (file, line, include) and fails.
#
#   tests/check_layers.sh [SRC_DIR [LAYERS_FILE]]
#
# SRC_DIR defaults to src/ of this checkout, LAYERS_FILE to SRC_DIR/LAYERS.
set -euo pipefail
cd "$(dirname "$0")/.."
src=${1:-src}
layers=${2:-$src/LAYERS}

[ -f "$layers" ] || { echo "check_layers: no layer list $layers" >&2; exit 2; }

# The list runs from the top layer down; an exception line reads
# "exception FILE INCLUDE reason...".
declare -A rank
declare -A allowed
count=0
while read -r first second third rest; do
  case $first in
    ''|'#'*) continue ;;
    exception) allowed["$second $third"]=1 ;;
    *) rank[$first]=$count; count=$((count + 1)) ;;
  esac
done < "$layers"

status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    echo "$src/$folder: folder not listed in $layers" >&2
    status=1
  fi
done

upward=0
while IFS=: read -r file line text; do
  folder=${file#"$src"/}
  folder=${folder%%/*}
  included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
  target=${included%%/*}
  [ "$target" = "$included" ] && continue        # a header beside the file
  [ -z "${rank[$folder]+set}" ] && continue      # reported above
  if [ -z "${rank[$target]+set}" ]; then
    echo "$file:$line: includes \"$included\": no layer $target in $layers" >&2
    status=1
    continue
  fi
  # Lower layers come later in the list, so a smaller rank is a higher layer.
  if [ "${rank[$target]}" -lt "${rank[$folder]}" ]; then
    relative=${file#"$src"/}
    [ -n "${allowed["src/$relative $included"]+set}" ] && continue
    echo "$file:$line: includes \"$included\": $target is a higher layer than $folder" >&2
    upward=$((upward + 1))
    status=1
  fi
done < <(grep -rnE --include='*.cpp' --include='*.hpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" | sort)

if [ $status -ne 0 ]; then
  echo "check_layers: $upward upward include(s); the layers are listed in $layers" >&2
  exit 1
fi
echo "check_layers: every include of src/ stays within its layer or below"
