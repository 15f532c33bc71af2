#!/usr/bin/env bash
# The network stage's steps under CTest:
#   run_network_test.sh start | stop     the fixture: the network for the test session
#   run_network_test.sh check CMD...     one test; on failure the elements' log tails follow
#   run_network_test.sh plmn MCC-MNC CMD...  one test on the network running on another PLMN
#   run_network_test.sh mncc CMD...      one test on the network with osmo-msc's call control on an
#                                        external MNCC socket (its path exported to CMD as HX_NET_MNCC)
#   run_network_test.sh cells N CMD...   one test on the network with N cells under its BSC
# Each test runs on the network as it needs it: the network is started again only when the one
# running has another setting, so that entries of one setting that run one after another share a
# start, and the session's own setting comes back at the next plain check.
# Root is needed (packages, a network namespace). In CI a missing prerequisite fails the stage;
# elsewhere HX_NET_SKIP=1 skips it (exit 77, CTest's skip), saying so.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
net="$here/../../scripts/network/network.sh"
export HX_NET_MAX_SECONDS=${HX_NET_MAX_SECONDS:-1800}   # the watchdog: no network of the stage outlives this

if [ "${HX_NET_SKIP:-0}" = 1 ] && [ "${CI:-}" != true ]; then
  echo "network stage skipped (HX_NET_SKIP=1)"
  exit 77
fi
if [ "$(id -u)" != 0 ]; then
  echo "the network stage needs root (packages, a network namespace); HX_NET_SKIP=1 skips it locally" >&2
  exit 1
fi
# The session's setting: the network as the fixture started it.
session_plmn=${HX_NET_PLMN:-001-01}
session_mncc=${HX_NET_MNCC:-}
session_cells=${HX_NET_CELLS:-1}
mncc_socket=${HX_NET_RUN:-/tmp/hx-net}/mncc.sock

# network PLMN MNCC CELLS: the network running with this PLMN, MNCC socket (empty: osmo-msc's own
# call control) and number of cells, started again when the running one has another setting or
# none runs.
network() {
  local run=${HX_NET_RUN:-/tmp/hx-net}
  if [ -f "$run/pids" ] && [ "$(cat "$run/plmn" 2>/dev/null)" = "$1" ] &&
     [ "$(cat "$run/mncc" 2>/dev/null)" = "$2" ] && [ "$(cat "$run/cells" 2>/dev/null || echo 1)" = "$3" ]; then
    return 0
  fi
  bash "$net" stop >/dev/null 2>&1
  HX_NET_PLMN=$1 HX_NET_MNCC=$2 HX_NET_CELLS=$3 bash "$net" start
}

# The command that ends the first cell's BTS once its transceiver has gone: such a BTS waits 400
# frames for the clock of that transceiver before its supervisor ends it and starts the next,
# while a new link already waits for the cell. The layer-1 stand-in runs it as each of its links
# opens.
export HX_NET_BTS_SPENT="python3 \"$here/../../scripts/network/hxnet.py\" bts-spent bts >/dev/null"

# on PLMN MNCC CELLS CMD...: CMD on that network; on failure the elements' log tails follow.
on() {
  local plmn=$1 mncc=$2 cells=$3 rc
  shift 3
  network "$plmn" "$mncc" "$cells" || exit 1
  if [ -n "$mncc" ]; then export HX_NET_MNCC=$mncc; else unset HX_NET_MNCC; fi
  HX_NET_PLMN=$plmn "$@"
  rc=$?
  if [ $rc != 0 ] && [ $rc != 77 ]; then bash "$net" logs 30; fi   # 77: not run, said why
  exit $rc
}

case "${1:-}" in
  start) bash "$net" stop >/dev/null 2>&1; exec bash "$net" start ;;   # a network an earlier session left goes first
  stop) exec bash "$net" stop ;;
  check) shift; on "$session_plmn" "$session_mncc" "$session_cells" "$@" ;;
  plmn) plmn=$2; shift 2; on "$plmn" "$session_mncc" "$session_cells" "$@" ;;
  mncc) shift; on "$session_plmn" "$mncc_socket" "$session_cells" "$@" ;;
  cells) cells=$2; shift 2; on "$session_plmn" "$session_mncc" "$cells" "$@" ;;
  *) echo "usage: $0 start|stop|check CMD...|plmn MCC-MNC CMD...|mncc CMD...|cells N CMD..." >&2; exit 2 ;;
esac
