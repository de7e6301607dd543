#!/bin/sh
# Times the conversion of one DVI file: pages per second of repeated runs in
# one process, and the peak resident memory of one run of the quorv binary.
# Fonts and headers are found as quorv finds them (TEXFONTS, TEXPKS,
# QUORVHEADERS, ...); the options after the file are passed to quorv.
# Usage: tests/bench/convert_timing.sh [-b path/to/quorv_bench] file.dvi [options]
# e.g.   TEXFONTS=... TEXPKS=... tests/bench/convert_timing.sh long.dvi -D 600 -Z
set -e
here=$(cd "$(dirname "$0")" && pwd)
bench=$here/../../build-rel/tests/bench/quorv_bench
if [ "$1" = "-b" ]; then bench=$2; shift 2; fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [-b quorv_bench] file.dvi [quorv options]" >&2
  exit 2
fi
dvi=$1
shift
: "${QUORVHEADERS:=$here/../../prologues}"
export QUORVHEADERS
QUORV_BENCH_DVI=$dvi QUORV_BENCH_ARGS="$*" "$bench" --benchmark_filter='^BM_ConvertFile' \
  --benchmark_counters_tabular=true
