#!/usr/bin/env bash
# The module on the live network, end to end (bench/network/network_bench.py says what it
# prints): the Osmocom network started, one free-running and one paced run of the booted image,
# the stack's bulk run for the goodput over GPRS, the application's bulk transfers (TCP and UDP,
# up and down, on a clean and on a lossy air), the network stopped; then the network in mncc
# mode for a paced run of the sample application's whole scenario, and stopped again. Run by
# hand as root, under the machine's network lock, with the Release tree built:
#   cmake --build build/plain -j 2 --target hx41-sim hx41-flash-image hx41_demo mncc_far_end stack_rlc_network_tests \
#     sdk_cloud_network_tests
#   flock -o /work/.osmo-net.lock timeout 7200 bench/network/network_bench.sh [BUILD_DIR [OPTIONS]]
# OPTIONS go to network_bench.py's first run (--goodput-octets N, --kinds, --loss-percent N,
# --lossy-kinds, --only-goodput). A bulk transfer of 1 MiB takes about 7 minutes on one timeslot
# of CS-4: the eight of them nearly an hour.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/plain}
shift $(( $# > 0 ? 1 : 0 ))
args=(--sim "$build/hx41-sim" --flash-tool "$build/tools/flash_image/hx41-flash-image" --app "$build/demo/libhx41_demo.so")
status=0
(
    bash scripts/network/network.sh start >&2 || exit
    trap 'bash scripts/network/network.sh stop >&2' EXIT
    trap 'exit 130' INT TERM
    /usr/bin/python3 bench/network/network_bench.py "${args[@]}" \
        --bulk "$build/platform/system/stack/rlu/stack_rlc_network_tests" \
        --goodput "$build/platform/api/sdk_cloud_network_tests" "$@"
) || status=$?
# The whole scenario on the network in mncc mode, for its calls; with_mncc.sh stops it whatever
# ends the run.
bash scripts/network/with_mncc.sh 600 /usr/bin/python3 bench/network/network_bench.py "${args[@]}" \
    --far-end "$build/tests/mncc_far_end" || status=$?
exit "$status"
