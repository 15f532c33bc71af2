#!/usr/bin/env bash
# The network stage's steps under CTest:
#   run_network_test.sh start | stop     the fixture: the network for the test session
#   run_network_test.sh check CMD...     one test; on failure the elements' log tails follow
#   run_network_test.sh plmn MCC-MNC CMD...  one test on the network started again on another
#                                        PLMN; the session's network comes back after it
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
  plmn)
    plmn=$2
    shift 2
    bash "$net" stop >/dev/null 2>&1
    if HX_NET_PLMN=$plmn bash "$net" start; then
      "$@"
      rc=$?
      if [ $rc != 0 ]; then bash "$net" logs 30; fi
    else
      rc=1
    fi
    bash "$net" stop >/dev/null 2>&1
    bash "$net" start >/dev/null || rc=1
    exit $rc ;;
  *) echo "usage: $0 start|stop|check CMD...|plmn MCC-MNC CMD..." >&2; exit 2 ;;
esac
