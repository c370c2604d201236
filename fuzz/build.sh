#!/usr/bin/env bash
# Builds libFuzzer programs (clang-19, ASan and UBSan) in a CMake tree of their own, from the same
# libraries and definitions as the normal build: fuzz/build.sh [target...] (default: every target;
# a target is the name of fuzz/<target>_fuzzer.cc, or settings_<reader>). The programs land in
# $FUZZ_BUILD_DIR/fuzz (default build-fuzz/fuzz); fuzz/run runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzzer.cc; do
    name=$(basename "$source" _fuzzer.cc)
    if [ "$name" = settings ]; then
      targets+=(settings_toml settings_json settings_yaml settings_ini settings_ron settings_json5 settings_env)
    else
      targets+=("$name")
    fi
  done
fi
# What `make` installs first (clang-19 and its libFuzzer runtime among it), so a fresh clone builds.
bash "$root/scripts/install-deps"
if [ ! -f "$tree/build.ninja" ]; then
  launcher=()
  if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
    -DCMAKE_CXX_COMPILER=clang++-19 -DTAMSO_FUZZ=ON "${launcher[@]}" > /dev/null
fi
cmake --build "$tree" -j "${FUZZ_JOBS:-4}" --target "${targets[@]/%/_fuzzer}"
for target in "${targets[@]}"; do echo "built $tree/fuzz/${target}_fuzzer"; done
