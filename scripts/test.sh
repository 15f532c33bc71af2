#!/usr/bin/env bash
# Sets up the machine and builds and runs every test through CTest twice, warnings as errors:
# in the main job's configuration (Release, the one scripts/run.sh builds), where memory layout,
# optimisation and timing are the module's own, so a fault that the sanitizers hide shows there;
# and with the sanitizers. The network stage runs in the Release build, beside both suites.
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
# Each stage's wall time, to see where CI's time goes (the network stage's is CTest's own total),
# and its processor time (user and system, of every process the stage waited for), which a busy
# machine does not stretch.
timed() {
  local name=$1 start=$SECONDS status=0
  shift
  (
    status=0
    "$@" || status=$?
    read -r -a stat </proc/$BASHPID/stat
    echo "test.sh: $name took $((SECONDS - start)) s, $(((stat[15] + stat[16]) / $(getconf CLK_TCK))) s of CPU"
    exit "$status"
  ) || status=$?
  return "$status"
}
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_WERROR=ON -DHX_NETWORK_TESTS=ON \
      "${launcher[@]}" >/dev/null
timed "the Release build" cmake --build build/plain -j "$jobs"
# The network stage runs paced to the wall clock on a real GSM network on loopback, with the
# simulator as its transceiver, in the Release build, as the module runs. It needs little of the
# processor (about three minutes of CPU in its quarter hour), so it starts as soon as the Release
# build is done and runs beside both suites and the sanitizer tree's build, all of which run at
# the lowest priority: the stage's programs keep the cell's pace, and the whole run ends about
# when the longer of the two does, without the Release suite's time before the stage. (Its
# CTest and the Release suite's write the same Testing directory, so the Release tree's
# LastTest.log mixes them: each run's own output is what CI prints.) Its output is printed when
# it ends. HX_NET_SKIP=1 skips it outside CI, saying so.
network_log=build/plain/network-stage.log
(cd build/plain && timed "the network stage" ctest -L network --output-on-failure --timeout 600) >"$network_log" 2>&1 &
network_pid=$!
# The simulated hours on the scripted cell (label simulated_day) run in the Release suite only: under
# the sanitizers they would take several minutes of the run.
# Line tables only (-g1): the sanitizers' reports keep their files and lines, and the build
# writes a fraction of the full debug information.
# The benchmarks and the network stage's programs are built in the Release tree only, where the
# stage runs. A failing Release suite ends the run without the sanitizer part, once the stage
# has ended.
suites_status=0
{
  (cd build/plain && timed "the Release suite" nice -n 19 ctest -j "$jobs" -LE network --output-on-failure --timeout 600) &&
    nice -n 19 cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 \
          -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DHX_SANITIZE=ON -DHX_WERROR=ON -DHX_BENCHMARKS=OFF "${launcher[@]}" >/dev/null &&
    timed "the sanitizer build" nice -n 19 cmake --build build/test -j "$jobs" &&
    (cd build/test && timed "the sanitizer suite" nice -n 19 ctest -j "$jobs" -LE simulated_day --output-on-failure --timeout 600)
} || suites_status=$?
network_status=0
wait "$network_pid" || network_status=$?
cat "$network_log"
# The host's scheduling stalls as the stage measured them at its start, and the checks whose bound
# they exceed, reported not run (CTest lists them as skipped).
if [ -f build/plain/network-host-stalls.txt ]; then
  tail -n +2 build/plain/network-host-stalls.txt | sed 's/^/test.sh: the network stage: /'
fi
# Which kind of sanitizer run this was: with leak detection, or without it on a host that runs
# 32-bit programs emulated.
if [ -f build/test/leak_detection.txt ]; then echo "test.sh: the sanitizer suite: $(cat build/test/leak_detection.txt)"; fi
if [ "$suites_status" != 0 ] || [ "$network_status" != 0 ]; then
  echo "test.sh: the suites ended with $suites_status, the network stage with $network_status" >&2
  exit 1
fi
