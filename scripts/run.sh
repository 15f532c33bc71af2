#!/usr/bin/env bash
# Boots the simulated module with the sample application for a simulated time (seconds, default
# 5) and prints what the module and the application traced, then why the run stopped.
# Usage: scripts/run.sh [SECONDS] [--network] [more hx41-sim options, e.g. --paced]
#   --network  (root) the module on the test network: scripts/network/network.sh starts the
#              Osmocom network on loopback, the module boots paced as osmo-bts-trx's transceiver
#              with a card of the HLR's subscriber 1004 (unless --sim is given), and the
#              network is stopped when the run ends, fails or is interrupted. Default 60 s.
set -euo pipefail
cd "$(dirname "$0")/.."
network=0
args=()
for a in "$@"; do
    if [ "$a" = --network ]; then network=1; else args+=("$a"); fi
done
set -- "${args[@]+"${args[@]}"}"
bash scripts/setup.sh
default_seconds=5
[ "$network" = 0 ] || default_seconds=60
seconds=${1:-$default_seconds}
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
if [ "$network" = 0 ]; then
    exec build/run/hx41-sim --flash "$flash" --time "$seconds" --trace "$@"
fi

# The network is ours to stop only once its start succeeded (a network already running makes
# the start fail, and stays as it was).
bash scripts/network/network.sh start >&2
trap 'bash scripts/network/network.sh stop >&2' EXIT
trap 'exit 130' INT TERM
card=(--sim 0:scripts/network/subscriber_1004_card.json)
for a in "$@"; do
    case $a in --sim) card=() ;; esac
done
build/run/hx41-sim --flash "$flash" --time "$seconds" --trace --paced --trx 127.0.0.1:5700 "${card[@]+"${card[@]}"}" "$@"
