#!/usr/bin/env bash
# Simulated time from power-on to the end of the card's start (class 32) and to registered on
# the live network (class 64 with 2), for the booted image on the Osmocom network on loopback.
# Run by hand as root after scripts/run.sh built build/run; not a test. One network per machine:
# the run starts it, boots the image once (tests/network/image_registers_check.py, which also
# checks the registration on osmo-msc) and stops what it started.
# Usage: bench/network/registration_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-1}
bash scripts/network/network.sh start >&2
trap 'bash scripts/network/network.sh stop >&2' EXIT
trap 'exit 130' INT TERM
for ((i = 1; i <= runs; ++i)); do
    python3 tests/network/image_registers_check.py --sim build/run/hx41-sim \
        --flash-tool build/run/tools/flash_image/hx41-flash-image --app build/run/demo/libhx41_demo.so |
        grep -E "^power-on to|^FAIL" || true
done
