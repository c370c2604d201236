#!/usr/bin/env bash
# Builds the test case parser fuzzer with clang-19 and libFuzzer, apart from the normal build.
# Usage: fuzz/build.sh [output-dir]   then   <output-dir>/test_case_fuzzer fuzz/corpus/test_case -max_total_time=300 -detect_leaks=0
# (libfyaml 0.7.12 keeps its parser after a failed parse of a text holding a tab; leak detection would stop at it.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
sources=(
  "$root"/fuzz/test_case_fuzzer.cc
  "$root"/src/support/*.cc
  "$root"/src/yaml/*.cc
  "$root"/src/diagnostics/*.cc
  "$root"/src/semver/*.cc
  $(find "$root/src/models" -name '*.cc' | sort)
)
clang++-19 -std=gnu++23 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags libfyaml icu-uc) \
  "${sources[@]}" -o "$out/test_case_fuzzer" \
  $(pkg-config --libs libfyaml icu-uc) -lfmt -lpthread
echo "built $out/test_case_fuzzer"
