#!/usr/bin/env bash
# with_mncc.sh SECONDS CMD...: CMD on the test network started with osmo-msc's call control on an
# external MNCC socket (its path exported to CMD as HX_NET_MNCC), told to end (TERM) after SECONDS.
# The network is started first and stopped last, CMD before it, whatever ends the script: CMD's
# end, a failure, Ctrl-C or TERM. A network already running makes the start fail, and stays as
# it was. The exit status is CMD's (130 when interrupted). Root, under the machine's network lock.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seconds=$1
shift
export HX_NET_MNCC=${HX_NET_RUN:-/tmp/hx-net}/mncc.sock
# Interrupted while it starts, what the start recorded is stopped; a start refused (a network runs
# already) or failed (it stopped what it had started) leaves the network alone.
interrupted=0
trap 'interrupted=1' INT TERM
rc=0
bash "$here/network.sh" start >&2 || rc=$?
if [ "$interrupted" = 1 ]; then
    bash "$here/network.sh" stop >&2
    exit 130
fi
[ "$rc" = 0 ] || exit "$rc"
run=
stop() {
    if [ -n "$run" ] && kill -0 "$run" 2>/dev/null; then
        kill -TERM "$run" 2>/dev/null || true
        wait "$run" || true
    fi
    bash "$here/network.sh" stop >&2
}
trap stop EXIT
trap 'exit 130' INT TERM
# In the background, so that the traps run while CMD does (bash runs them between commands).
timeout --signal=TERM "$seconds" "$@" &
run=$!
wait "$run"
