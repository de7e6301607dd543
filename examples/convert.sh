#!/bin/sh
# Converts the bundled example with its own fonts, then renders page 1.
# Usage: examples/convert.sh [path/to/quorv] [output directory]
set -e
here=$(cd "$(dirname "$0")" && pwd)
quorv=${1:-$here/../build/quorv}
outdir=${2:-.}
# The paper definitions (and the rest of the configuration) beside a built
# program, in its build directory; an installed program finds its own.
confdir=$(dirname "$quorv")
[ -f "$confdir/config.ps" ] && export TEXCONFIG="$confdir"
TEXFONTS="$here/fonts/tfm" TEXPKS="$here/fonts/pk/dpi%d/%f.%p" QUORVHEADERS="$here/../prologues" \
  "$quorv" -D 600 -o "$outdir/text-pages.ps" "$here/text-pages.dvi"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r100 -dFirstPage=1 -dLastPage=1 \
  -sOutputFile="$outdir/text-pages.png" "$outdir/text-pages.ps"
echo "wrote $outdir/text-pages.ps and $outdir/text-pages.png"
