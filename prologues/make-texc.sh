#!/bin/sh
# texc.pro is tex.pro with the decoder of compressed characters added before
# the closing "end" of TeXDict. Run this after changing either source.
set -e
cd "$(dirname "$0")"
{
  echo "% texc.pro: tex.pro for documents whose bitmap characters are compressed."
  sed '1d;$d' tex.pro
  cat texc-decoder.ps
  echo "end"
} > texc.pro
