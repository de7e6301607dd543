#!/usr/bin/env bash
# Renders the outputs a writer's fuzzer kept (QUORV_FUZZ_PS_SAMPLE=DIR) with
# Ghostscript, each inside the prologues it needs, and lists those that
# Ghostscript does not finish without an error.
# Usage: tests/fuzz/check_postscript_sample.sh DIR
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:?directory of kept outputs}
prologues="$here/prologues"
failed=0 total=0
for sample in "$dir"/*.ps; do
  [ -e "$sample" ] || continue
  total=$((total + 1))
  doc=$(mktemp)
  {
    echo '%!PS'
    cat "$prologues/tex.pro" "$prologues/special.pro" "$prologues/color.pro" "$prologues/hps.pro"
    echo 'TeXDict begin 40258437 52099154 1000 300 300 (fuzz) @start'
    case $(basename "$sample") in
      hyperlinks-*) cat "$sample"; echo; echo '1 0 bop eop end end' ;;
      *) echo '1 0 bop'; cat "$sample"; echo; echo 'eop end' ;;
    esac
  } > "$doc"
  if ! out=$(timeout 20 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$doc" 2>&1) ||
     grep -q 'Error:' <<<"$out"; then
    failed=$((failed + 1))
    echo "== $sample"; grep -m3 'Error' <<<"$out"
  fi
  rm -f "$doc"
done
echo "$total rendered, $failed failed"
[ "$failed" -eq 0 ]
