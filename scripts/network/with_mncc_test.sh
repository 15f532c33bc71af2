#!/usr/bin/env bash
# with_mncc.sh's promises, offline, with a stand-in network.sh that records its calls: the network
# is stopped after the command however the run ends, and left alone when its start was refused.
set -uo pipefail
set -m   # the runs in the background take Ctrl-C as a foreground one does
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/with_mncc.sh" "$work/"
cat > "$work/network.sh" <<'STANDIN'
#!/usr/bin/env bash
echo "$1" >> "$(dirname "$0")/calls"
case $1 in
  start) [ -z "${REFUSE:-}" ] || exit 1; sleep "${START_SECONDS:-0}" ;;
esac
STANDIN
failures=0
# case NAME WANTED_STATUS WANTED_CALLS [INT_AFTER_SECONDS] -- ENV... -- CMD...
case_() {
    local name=$1 status=$2 calls=$3 after=$4
    shift 4
    rm -f "$work/calls" "$work/cmd"
    env "$@" bash "$work/with_mncc.sh" 30 bash -c 'trap "echo term >> $0; exit 143" TERM; echo ran >> $0; sleep 5 & wait; exit 3' "$work/cmd" 2>/dev/null &
    local pid=$!
    if [ "$after" != - ]; then sleep "$after"; kill -INT "$pid"; fi
    wait "$pid"
    local got=$? seen
    seen=$(tr '\n' ' ' 2>/dev/null < "$work/calls"; tr '\n' ' ' 2>/dev/null < "$work/cmd")
    if [ "$got" != "$status" ] || [ "$seen" != "$calls" ]; then
        echo "FAIL $name: status $got (wanted $status), calls '$seen' (wanted '$calls')"
        failures=$((failures + 1))
    fi
}
case_ "the command ends" 3 "start stop ran " - X=1
case_ "interrupted while the command runs" 130 "start stop ran term " 1 X=1
case_ "interrupted while the network starts" 130 "start stop " 0.5 START_SECONDS=2
case_ "a network runs already" 1 "start " - REFUSE=1
[ "$failures" = 0 ] && echo "with_mncc.sh: all cases passed"
exit $((failures > 0))
