#!/usr/bin/env bash
# Sets up the machine and builds and runs every test through CTest twice, warnings as errors:
# in the main job's configuration (Release, the one scripts/run.sh builds), where memory layout,
# optimisation and timing are the module's own, so a fault that the sanitizers hide shows there;
# and with the sanitizers. The network stage runs last, in the Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# A compiler cache that outlives the clone: a run recompiles only what changed since the last one.
# Paths are hashed relative to the tree, so a clone in another directory still hits.
# Without ccache or a writable cache directory the builds run the compiler directly.
cache_dir=${CCACHE_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/ccache}
launcher=()
if command -v ccache >/dev/null && mkdir -p "$cache_dir" 2>/dev/null && [ -w "$cache_dir" ]; then
  export CCACHE_DIR="$cache_dir" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Each stage's wall time, to see where CI's time goes (the network stage's is CTest's own total).
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "test.sh: $name took $((SECONDS - start)) s"
}
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_WERROR=ON -DHX_NETWORK_TESTS=ON \
      "${launcher[@]}" >/dev/null
timed "the Release build" cmake --build build/plain -j "$jobs"
(cd build/plain && timed "the Release suite" ctest -j "$jobs" -LE network --output-on-failure --timeout 600)
# Line tables only (-g1): the sanitizers' reports keep their files and lines, and the build
# writes a fraction of the full debug information.
# The benchmarks and the network stage's programs are built in the Release tree only, where the
# stage runs.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DHX_SANITIZE=ON -DHX_WERROR=ON -DHX_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
timed "the sanitizer build" cmake --build build/test -j "$jobs"
(cd build/test && timed "the sanitizer suite" ctest -j "$jobs" --output-on-failure --timeout 600)
# The network stage, after the unit tests: a real GSM network on loopback with the simulator as
# its transceiver, in the Release build, as the module runs (it runs paced, against the wall clock).
# HX_NET_SKIP=1 skips it outside CI, saying so.
cd build/plain
ctest -L network --output-on-failure --timeout 600
