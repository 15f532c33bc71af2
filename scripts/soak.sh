#!/usr/bin/env bash
# The soak: the sample application's whole scenario on the live network, run again and again
# (scripts/soak.py says what each run checks and what is printed at the end), 30 minutes unless
# --minutes says otherwise. Starts the Osmocom network with osmo-msc's call control on an external
# MNCC socket (the far end of the scenario's calls) and stops it, and stops the runs' simulator,
# also on Ctrl-C or when the script is told to end. Run by hand as root, under the machine's
# network lock, with the Release tree built:
#   cmake --build build/plain -j 2 --target hx41-sim hx41-flash-image hx41_demo mncc_far_end
#   flock -o /work/.osmo-net.lock scripts/soak.sh [--minutes N] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=30
build=build/plain
while [ $# -gt 0 ]; do
    case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: scripts/soak.sh [--minutes N] [--build DIR]" >&2; exit 2 ;;
    esac
done
# What the BTS saw on the dedicated channels is captured run by run and kept beside a failed run's
# trace; MM's dump of each message it handles shows what the module's side handed down.
export HX_NET_GSMTAP=${HX_NET_GSMTAP:-1}
export HX_SIM_OPTIONS=${HX_SIM_OPTIONS---trace-level 5:0x0008}
# The network's watchdog outlives the soak asked for, however long.
export HX_NET_MAX_SECONDS=${HX_NET_MAX_SECONDS:-$(((minutes + 10) * 60))}
# Bounded as the runs are: the time asked for, one run more and the stop's grace. The soak stops
# its simulator.
exec bash scripts/network/with_mncc.sh $(((minutes + 8) * 60)) /usr/bin/python3 scripts/soak.py --minutes "$minutes" \
    --sim "$build/hx41-sim" --flash-tool "$build/tools/flash_image/hx41-flash-image" \
    --app "$build/demo/libhx41_demo.so" --far-end "$build/tests/mncc_far_end"
