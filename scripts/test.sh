#!/usr/bin/env bash
# Sets up the machine, builds everything with the sanitizers and warnings as errors, and runs
# every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHX_SANITIZE=ON -DHX_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
cd build/test
ctest -j "$jobs" --output-on-failure --timeout 600
