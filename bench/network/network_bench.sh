#!/usr/bin/env bash
# The module on the live network, end to end (bench/network/network_bench.py says what it
# prints): the Osmocom network started, one free-running and one paced run of the booted image,
# the stack's bulk run for the goodput over GPRS, the network stopped. Run by hand as root, under
# the machine's network lock, with the Release tree built:
#   cmake --build build/plain -j 2 --target hx41-sim hx41-flash-image hx41_demo stack_rlc_network_tests
#   flock -o /work/.osmo-net.lock timeout 900 bench/network/network_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/plain}
bash scripts/network/network.sh start >&2
trap 'bash scripts/network/network.sh stop >&2' EXIT
trap 'exit 130' INT TERM
/usr/bin/python3 bench/network/network_bench.py --sim "$build/hx41-sim" \
    --flash-tool "$build/tools/flash_image/hx41-flash-image" --app "$build/demo/libhx41_demo.so" \
    --bulk "$build/platform/system/stack/rlu/stack_rlc_network_tests"
