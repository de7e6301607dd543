#!/usr/bin/env bash
# Builds the converter twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
# The folders of src/ keep to their layers (src/LAYERS); ctest runs it too.
tests/check_layers.sh
jobs=$(nproc)
for variant in release sanitize; do
  dir=build-test-$variant
  if [ $variant = sanitize ]; then flags="-DCMAKE_BUILD_TYPE=Debug -DQUORV_SANITIZE=ON"; else flags="-DCMAKE_BUILD_TYPE=Release"; fi
  cmake -S . -B $dir -G Ninja $flags -DQUORV_BENCH=OFF >/dev/null
  cmake --build $dir -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $dir -j "$jobs" --output-on-failure
done
