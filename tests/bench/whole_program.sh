#!/bin/sh
# Times the whole program against the floor of its job (reading the DVI file
# twice and writing a file of the output's size) on the long synthetic
# documents, and prints both, their ratio and the peak memory; see
# whole_program_bench.cpp. With a DVI file (and quorv options) it measures
# that file the same way, fonts and headers found as quorv finds them
# (TEXFONTS, TEXPKS, QUORVHEADERS, ...).
# Usage: tests/bench/whole_program.sh [-b path/to/quorv_bench] [file.dvi [options]]
set -e
here=$(cd "$(dirname "$0")" && pwd)
bench=$here/../../build-rel/tests/bench/quorv_bench
if [ "$1" = "-b" ]; then bench=$2; shift 2; fi
filter='^BM_WholeProgram'
if [ $# -ge 1 ]; then
  QUORV_BENCH_DVI=$1
  shift
  QUORV_BENCH_ARGS="$*"
  export QUORV_BENCH_DVI QUORV_BENCH_ARGS
  : "${QUORVHEADERS:=$here/../../prologues}"
  export QUORVHEADERS
  filter='^BM_WholeProgramFile'
fi
exec "$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true
