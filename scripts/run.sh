#!/usr/bin/env bash
# Boots the simulated module with the sample application for a simulated time (seconds, default
# 5) and prints what the module and the application traced, then why the run stopped.
# Usage: scripts/run.sh [SECONDS] [--network] [more hx41-sim options, e.g. --paced]
#   --network  (root) the sample application's whole scenario on the test network, bounded by
#              SECONDS (default 240): scripts/network/network.sh starts the Osmocom network on
#              loopback with osmo-msc's call control on an external MNCC socket, and
#              scripts/run_network.py starts the scenario's peers (the far end of the calls, the
#              network's message over SMPP, the servers beyond the GGSN), boots the module paced
#              as osmo-bts-trx's transceiver with a card of the HLR's subscriber 1004, shows the
#              application's lines as they come and ends with a table of the steps. Everything
#              started is stopped when the run ends, fails or is interrupted. Further options go
#              to the simulator.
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
[ "$network" = 0 ] || default_seconds=240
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
targets=(hx41-sim hx41-flash-image hx41-trace hx41_demo)
[ "$network" = 0 ] || targets+=(mncc_far_end)   # the far end of the scenario's calls
cmake --build build/run -j "$(nproc)" --target "${targets[@]}" >&2
flash=build/run/flash.bin
# The boot area and the application's area are written again; files and the rest are kept.
build/run/tools/flash_image/hx41-flash-image "$flash" --app build/run/demo/libhx41_demo.so
if [ "$network" = 0 ]; then
    exec build/run/hx41-sim --flash "$flash" --time "$seconds" --trace "$@"
fi

# The network in mncc mode (the far end of the calls), its watchdog beyond the run's bound; the
# run is bounded by its time, the peers' start and stop and the simulator's grace, and stopped
# before the network, also on Ctrl-C and failure.
export HX_NET_MAX_SECONDS=$((seconds + 600))
export HX_SIM_OPTIONS="$*"
exec bash scripts/network/with_mncc.sh $((seconds + 300)) /usr/bin/python3 scripts/run_network.py --seconds "$seconds" \
    --sim build/run/hx41-sim --flash-tool build/run/tools/flash_image/hx41-flash-image \
    --app build/run/demo/libhx41_demo.so --far-end build/run/tests/mncc_far_end \
    --trace-file build/run/network.trace
