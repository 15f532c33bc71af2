#!/usr/bin/env bash
# Boots the simulated module from its flash file for a simulated time (seconds, default 1) and
# prints what happened. Usage: scripts/run.sh [SECONDS] [more hx41-sim options, e.g. --paced]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${1:-1}
shift || true
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/run -j "$(nproc)" --target hx41-sim hx41-flash-image hx41-trace >/dev/null
flash=build/run/flash.bin
if [ ! -f "$flash" ]; then
  build/run/tools/flash_image/hx41-flash-image "$flash"
fi
exec build/run/hx41-sim --flash "$flash" --time "$seconds" "$@"
