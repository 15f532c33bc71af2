#!/usr/bin/env bash
# The network stage's steps under CTest:
#   run_network_test.sh start | stop     the fixture: the network for the test session
#   run_network_test.sh check CMD...     one test; on failure the elements' log tails follow
#   run_network_test.sh plmn MCC-MNC CMD...  one test on the network running on another PLMN
#   run_network_test.sh mncc CMD...      one test on the network with osmo-msc's call control on an
#                                        external MNCC socket (its path exported to CMD as HX_NET_MNCC)
# Each test runs on the network as it needs it: the network is started again only when the one
# running has another setting, so that entries of one setting that run one after another share a
# start, and the session's own setting comes back at the next plain check.
# Root is needed (packages, a network namespace). In CI a missing prerequisite fails the stage;
# elsewhere HX_NET_SKIP=1 skips it (exit 77, CTest's skip), saying so.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
net="$here/../../scripts/network/network.sh"
export HX_NET_MAX_SECONDS=${HX_NET_MAX_SECONDS:-1200}   # the watchdog: the stage never outlives this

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
mncc_socket=${HX_NET_RUN:-/tmp/hx-net}/mncc.sock

# network PLMN MNCC: the network running with this PLMN and MNCC socket (empty: osmo-msc's own
# call control), started again when the running one has another setting or none runs.
network() {
  local run=${HX_NET_RUN:-/tmp/hx-net}
  if [ -f "$run/pids" ] && [ "$(cat "$run/plmn" 2>/dev/null)" = "$1" ] &&
     [ "$(cat "$run/mncc" 2>/dev/null)" = "$2" ]; then
    return 0
  fi
  bash "$net" stop >/dev/null 2>&1
  HX_NET_PLMN=$1 HX_NET_MNCC=$2 bash "$net" start
}

# on PLMN MNCC CMD...: CMD on that network; on failure the elements' log tails follow.
on() {
  local plmn=$1 mncc=$2 rc
  shift 2
  network "$plmn" "$mncc" || exit 1
  if [ -n "$mncc" ]; then export HX_NET_MNCC=$mncc; else unset HX_NET_MNCC; fi
  HX_NET_PLMN=$plmn "$@"
  rc=$?
  if [ $rc != 0 ]; then bash "$net" logs 30; fi
  exit $rc
}

case "${1:-}" in
  start) bash "$net" stop >/dev/null 2>&1; exec bash "$net" start ;;   # a network an earlier session left goes first
  stop) exec bash "$net" stop ;;
  check) shift; on "$session_plmn" "$session_mncc" "$@" ;;
  plmn) plmn=$2; shift 2; on "$plmn" "$session_mncc" "$@" ;;
  mncc) shift; on "$session_plmn" "$mncc_socket" "$@" ;;
  *) echo "usage: $0 start|stop|check CMD...|plmn MCC-MNC CMD...|mncc CMD..." >&2; exit 2 ;;
esac
