#!/usr/bin/env bash
# Boots the simulated module with the sample application for a simulated time (seconds, default
# 5) and prints what the module and the application traced, then why the run stopped.
# Usage: scripts/run.sh [SECONDS] [more hx41-sim options, e.g. --paced]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${1:-5}
shift || true
# The build's progress goes to stderr (the first build takes several minutes); the run's output
# alone goes to stdout. A failing configuration shows its log.
echo "run.sh: building the simulator, its tools and the sample application in build/run" >&2
mkdir -p build/run
if ! cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release >build/run/configure.log 2>&1; then
    cat build/run/configure.log >&2
    exit 1
fi
cmake --build build/run -j "$(nproc)" --target hx41-sim hx41-flash-image hx41-trace hx41_demo >&2
flash=build/run/flash.bin
# The boot area and the application's area are written again; files and the rest are kept.
build/run/tools/flash_image/hx41-flash-image "$flash" --app build/run/demo/libhx41_demo.so
exec build/run/hx41-sim --flash "$flash" --time "$seconds" --trace "$@"
