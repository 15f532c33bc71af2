#!/usr/bin/env bash
# The network stage's steps under CTest:
#   run_network_test.sh start | stop     the fixture: the network for the test session
#   run_network_test.sh check CMD...     one test; on failure the elements' log tails follow
#   run_network_test.sh plmn MCC-MNC CMD...  one test on the network started again on another
#                                        PLMN; the session's network comes back after it
#   run_network_test.sh mncc CMD...      one test on the network started again with osmo-msc's
#                                        call control on an external MNCC socket (its path exported
#                                        to CMD as HX_NET_MNCC); the session's network comes back after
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
case "${1:-}" in
  start) bash "$net" stop >/dev/null 2>&1; exec bash "$net" start ;;   # a network an earlier session left goes first
  stop) exec bash "$net" stop ;;
  check)
    shift
    "$@"
    rc=$?
    if [ $rc != 0 ]; then bash "$net" logs 30; fi
    exit $rc ;;
  plmn | mncc)
    # The network started again with one setting changed for one test, then as the session had it.
    case $1 in
      plmn) setting="HX_NET_PLMN=$2"; shift ;;
      mncc) setting="HX_NET_MNCC=${HX_NET_RUN:-/tmp/hx-net}/mncc.sock" ;;
    esac
    shift
    bash "$net" stop >/dev/null 2>&1
    if env "$setting" bash "$net" start; then
      env "$setting" "$@"
      rc=$?
      if [ $rc != 0 ]; then bash "$net" logs 30; fi
    else
      rc=1
    fi
    bash "$net" stop >/dev/null 2>&1
    bash "$net" start >/dev/null || rc=1
    exit $rc ;;
  *) echo "usage: $0 start|stop|check CMD...|plmn MCC-MNC CMD...|mncc CMD..." >&2; exit 2 ;;
esac
