#!/usr/bin/env bash
# The test network: Debian 12's Osmocom elements as one GSM/GPRS cell on loopback, whose radio
# is the simulator acting as the BTS's transceiver (127.0.0.1:5700-5702).
#
#   scripts/network/network.sh install     install what the machine lacks (root)
#   scripts/network/network.sh start       install, lay out the configurations, start, wait for the links
#   scripts/network/network.sh stop        stop exactly what start started, remove its namespace
#   scripts/network/network.sh status      the core links, and the cell when a transceiver runs
#   scripts/network/network.sh logs [N]    the last N lines of the BTS, BSC, MSC, PCU and SGSN logs
#
# Environment: HX_NET_RUN (run directory, default /tmp/hx-net: configurations, logs/, pids),
# HX_NET_MAX_SECONDS (the watchdog stops everything after this many seconds, default 3600),
# HX_NET_WAIT (seconds start waits for the links, default 60), HX_NET_NO_GGSN=1 (no GGSN),
# HX_NET_PLMN=MCC-MNC (the network's PLMN, two-digit MNC, default 001-01; written to $RUN/plmn),
# HX_NET_MNCC=PATH (osmo-msc hands call control to an external MNCC peer on the unix socket PATH
# instead of its internal switch; calls then fail while no peer is connected; written to $RUN/mncc),
# HX_NET_PCU_DEBUG=1 (osmo-pcu logs its RLC/MAC scheduling, TBFs and polls at debug level),
# HX_NET_CELLS=2 (a second cell under the same BSC: CI 6970, ARFCN 877, BSIC 62, no GPRS, its
# BTS's transceiver at 127.0.0.1:5710-5712, the BTS's log logs/bts1.log; written to $RUN/cells),
# HX_NET_GSMTAP=1 (each BTS sends the dedicated channels' signalling blocks it sends and receives,
# SDCCH and SACCH, as GSMTAP to 127.0.0.1:4729: the air as the network saw it, for a capture).
# One network per machine: the ports are fixed.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RUN=${HX_NET_RUN:-/tmp/hx-net}
MAX_SECONDS=${HX_NET_MAX_SECONDS:-3600}
WAIT=${HX_NET_WAIT:-60}
NETNS=hx-net-ggsn
PY=$(command -v python3)
HX="$PY $HERE/hxnet.py"
ELEMENTS="osmo-stp osmo-hlr osmo-msc osmo-mgw osmo-bsc osmo-bts osmo-pcu osmo-sgsn osmo-ggsn"

say() { echo "network: $*"; }
die() { echo "network: $*" >&2; exit 1; }
need_root() { [ "$(id -u)" = 0 ] || die "$1 needs root (apt, network namespaces)"; }

install_packages() {
  local missing p made_policy=0 rc=0 packages="$ELEMENTS gcc libc6-dev libsctp-dev iproute2 procps python3"
  # One query for all: a query a package takes seconds in all on a loaded machine, at every start.
  missing=$(dpkg-query -W -f='${Package} ${Status}\n' $packages 2>/dev/null |
    awk -v want="$packages" '$NF == "installed" && $(NF-1) == "ok" {ok[$1] = 1}
      END {n = split(want, all, " "); for (i = 1; i <= n; i++) if (!(all[i] in ok)) printf " %s", all[i]}') || true
  [ -n "$missing" ] || return 0
  need_root install
  say "installing$missing"
  # The packages' own services would start with Debian's configurations and take our ports:
  # policy-rc.d (Debian's way to say so) keeps them from starting during the install.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null && apt-get install -y -qq --no-install-recommends $missing >/dev/null; }; } || rc=$?
  [ "$made_policy" = 0 ] || rm -f /usr/sbin/policy-rc.d
  [ "$rc" = 0 ] || die "apt-get install failed"
}

pid_of() { awk -v n="$1" '$1==n {print $2}' "$RUN/pids" 2>/dev/null | tail -n 1; }
alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# start NAME CMD...: CMD in the run directory, its output in logs/NAME.log, its pid recorded.
start_one() {
  local name=$1; shift
  ( cd "$RUN" && exec "$@" ) < /dev/null > "$RUN/logs/$name.log" 2>&1 &
  echo "$name $!" >> "$RUN/pids"
}
expect_alive() {
  local n
  for n in "$@"; do
    alive "$(pid_of "$n")" && continue
    echo "network: $n died at its start:" >&2
    tail -n 20 "$RUN/logs/$n.log" >&2 || true
    stop_network
    exit 1
  done
}

# Polls a check until it passes or SECONDS are up.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
in_log() { grep -q -- "$2" "$RUN/logs/$1.log" 2>/dev/null; }
listening() {
  local port
  for port in "$@"; do [ -n "$(ss -Hltn "sport = :$port")" ] || return 1; done
}
core_linked() {
  in_log bsc "BSSMAP assocation is up" && in_log msc "GSUP link to 127.0.0.1:4222 UP" &&
    in_log sgsn "GSUP link to 127.0.0.1:4222 UP" && [ "$(grep -c 'RKM: Registering routing key' "$RUN/logs/stp.log")" -ge 3 ]
}
linked_while_alive() {
  expect_alive "$@"
  core_linked
}

# The PLMN of the BSC's cell and of the MSC: MCC-MNC with a two-digit MNC.
set_plmn() {
  [[ $1 =~ ^([0-9]{3})-([0-9]{2})$ ]] || die "HX_NET_PLMN=$1: MCC-MNC with three and two digits expected"
  local mcc=$((10#${BASH_REMATCH[1]})) mnc=$((10#${BASH_REMATCH[2]})) f
  for f in osmo-bsc.cfg osmo-msc.cfg; do
    sed -i -e "s/^ network country code .*/ network country code $mcc/" \
           -e "s/^ mobile network code .*/ mobile network code $mnc/" "$RUN/$f"
  done
  echo "$1" > "$RUN/plmn"
}

# The second cell: its BTS in the BSC's network node (before the node that follows it), and the
# configuration of its own osmo-bts-trx.
add_second_cell() {
  local at
  at=$(grep -n '^cbc$' "$RUN/osmo-bsc.cfg" | cut -d: -f1)
  [ -n "$at" ] || die "osmo-bsc.cfg: no 'cbc' node to put the second cell before"
  sed -i "$((at - 1))r $HERE/cfg/osmo-bsc-bts1.cfg" "$RUN/osmo-bsc.cfg"
  cp "$HERE/cfg/osmo-bts-trx-1.cfg" "$RUN/"
}

start_network() {
  need_root start
  install_packages
  if [ -f "$RUN/pids" ]; then
    while read -r name pid; do
      alive "$pid" && die "$name (pid $pid) of an earlier start still runs: stop it first"
    done < "$RUN/pids"
  fi
  rm -rf "$RUN"
  mkdir -p "$RUN/logs" "$RUN/sgsn-state" "$RUN/ggsn-state"
  cp "$HERE"/cfg/*.cfg "$RUN/"
  set_plmn "${HX_NET_PLMN:-001-01}"
  local cells=${HX_NET_CELLS:-1}
  case $cells in
    1) ;;
    2) add_second_cell ;;
    *) die "HX_NET_CELLS=$cells: 1 or 2 cells" ;;
  esac
  echo "$cells" > "$RUN/cells"
  if [ "${HX_NET_GSMTAP:-0}" = 1 ]; then
    local bts
    for bts in "$RUN"/osmo-bts-trx*.cfg; do
      sed -i '/^ ipa unit-id /a\ gsmtap-remote-host 127.0.0.1\n gsmtap-sapi sdcch\n gsmtap-sapi sacch' "$bts"
      grep -q "^ gsmtap-sapi sacch$" "$bts" || die "$bts: no 'ipa unit-id' line to put GSMTAP after"
    done
  fi
  if [ -n "${HX_NET_MNCC:-}" ]; then
    sed -i "s|^ mncc internal$| mncc external ${HX_NET_MNCC}|" "$RUN/osmo-msc.cfg"
    grep -q "^ mncc external " "$RUN/osmo-msc.cfg" || die "osmo-msc.cfg: no 'mncc internal' line to replace"
  fi
  echo "${HX_NET_MNCC:-}" > "$RUN/mncc"
  if [ "${HX_NET_PCU_DEBUG:-0}" = 1 ]; then
    local category
    for category in rlcmac rlcmacdl rlcmacul rlcmacsched tbf tbfdl tbful l1if; do
      sed -i "/^ logging level pcu info$/a\\ logging level $category debug" "$RUN/osmo-pcu.cfg"
    done
  fi
  : > "$RUN/pids"
  : > "$RUN/children"
  gcc -O2 -Wall -fPIC -shared -o "$RUN/netshim.so" "$HERE/netshim.c" -ldl
  local shim="LD_PRELOAD=$RUN/netshim.so"

  # The watchdog first: whatever happens below, the network ends by itself.
  ( export HX_NET_RUN="$RUN"; exec $HX watchdog "$MAX_SECONDS" bash "$HERE/network.sh" stop ) \
    < /dev/null > "$RUN/logs/watchdog.log" 2>&1 &
  echo "watchdog $!" >> "$RUN/pids"

  start_one stp env $shim osmo-stp -c osmo-stp.cfg
  start_one hlr env $shim osmo-hlr -c osmo-hlr.cfg -l hlr.db
  start_one mgw-bsc env $shim osmo-mgw -c osmo-mgw-bsc.cfg
  start_one mgw-msc env $shim osmo-mgw -c osmo-mgw-msc.cfg
  # The STP (M3UA) and the HLR (GSUP) listen before the elements that connect to them start: a
  # client that finds no listener tries again only seconds later.
  wait_for 10 listening 2905 4222 || true
  expect_alive stp hlr mgw-bsc mgw-msc
  # The subscribers are written while the core links up (the BSC's first BSSMAP RESET goes
  # unanswered and its next follows seconds later); nothing registers before start returns.
  $HX provision 4258 "$HERE/subscribers.txt" --wait 15 > "$RUN/logs/provision.log" 2>&1 &
  local provision=$!
  start_one msc env $shim osmo-msc -c osmo-msc.cfg
  start_one bsc env $shim osmo-bsc -c osmo-bsc.cfg
  # The BTS shuts down whenever its transceiver's clock stops and then waits for answers from
  # the transceiver that is gone; the PCU exits with the BTS. Both are started again, the BTS
  # once a transceiver's control socket (the base port + 1) is bound.
  start_one bts env $shim $HX supervise --log "$RUN/logs/bts.log" --children "$RUN/children" \
    --kill-on "No more clock from transceiver" --wait-udp 127.0.0.1:5701 --duration "$MAX_SECONDS" \
    -- osmo-bts-trx -r 1 -c osmo-bts-trx.cfg
  if [ "$cells" = 2 ]; then
    start_one bts1 env $shim $HX supervise --log "$RUN/logs/bts1.log" --children "$RUN/children" \
      --kill-on "No more clock from transceiver" --wait-udp 127.0.0.1:5711 --duration "$MAX_SECONDS" \
      -- osmo-bts-trx -r 1 -c osmo-bts-trx-1.cfg
  fi
  start_one pcu env $shim $HX supervise --log "$RUN/logs/pcu.log" --children "$RUN/children" \
    --duration "$MAX_SECONDS" -- osmo-pcu -c osmo-pcu.cfg
  if [ "${HX_NET_NO_GGSN:-0}" != 1 ]; then
    if ! ip netns list | awk '{print $1}' | grep -qx "$NETNS"; then
      ip netns add "$NETNS"
      touch "$RUN/netns.made"
    fi
    ip -n "$NETNS" link set lo up
    start_one ggsn ip netns exec "$NETNS" osmo-ggsn -c osmo-ggsn.cfg
    start_one gtp-relay $HX relay --netns "$NETNS" --duration "$MAX_SECONDS"
  fi
  start_one sgsn env $shim osmo-sgsn -c osmo-sgsn.cfg
  wait "$provision" || { cat "$RUN/logs/provision.log" >&2; stop_network; die "HLR provisioning failed"; }
  local elements="msc bsc bts pcu sgsn"
  if [ "$cells" = 2 ]; then elements="$elements bts1"; fi
  if [ "${HX_NET_NO_GGSN:-0}" != 1 ]; then elements="$elements ggsn gtp-relay"; fi
  # An element that dies at its start (a configuration it refuses) is shown at once, not after
  # the wait for the links.
  wait_for "$WAIT" linked_while_alive $elements ||
    { status_network >&2 || true; stop_network; die "the core's links did not come up within ${WAIT} s"; }
  expect_alive $elements
  say "up in $RUN (logs in $RUN/logs); the BTS waits for its transceiver at 127.0.0.1:5700"
  if [ "$cells" = 2 ]; then say "the second cell's BTS waits for its transceiver at 127.0.0.1:5710"; fi
}

# The command line a recorded pid must still run, so that a pid reused since is left alone.
runs() { tr '\0' ' ' < "/proc/$1/cmdline" 2>/dev/null | grep -q -- "$2"; }
expected_program() {
  case $1 in
    watchdog) echo "hxnet.py watchdog" ;;
    bts|bts1|pcu) echo "hxnet.py supervise" ;;
    gtp-relay) echo "hxnet.py relay" ;;
    mgw-*) echo "osmo-mgw" ;;
    ggsn) echo "osmo-ggsn" ;;
    osmo-bts-trx|osmo-pcu) echo "$1" ;;
    *) echo "osmo-$1" ;;
  esac
}

stop_network() {
  [ -f "$RUN/pids" ] || { say "nothing started in $RUN"; return 0; }
  local name pid left=() grace
  while read -r name pid; do
    [ "$pid" = "$$" ] && continue   # the watchdog calling this
    if alive "$pid" && runs "$pid" "$(expected_program "$name")"; then
      kill -TERM "$pid" 2>/dev/null || true
      left+=("$pid:$name")
    fi
  done < <(cat "$RUN/pids" "$RUN/children" 2>/dev/null)
  # osmo-msc and osmo-sgsn take 2-3 s over their exit after SIGTERM; the run's state is thrown
  # away at the next start, so after a second they are killed.
  for grace in $(seq 1 10); do
    local still=()
    for entry in "${left[@]}"; do alive "${entry%%:*}" && still+=("$entry"); done
    left=("${still[@]}")
    [ ${#left[@]} -gt 0 ] || break
    sleep 0.1
  done
  for entry in "${left[@]}"; do
    say "killing ${entry#*:} (pid ${entry%%:*})"
    kill -KILL "${entry%%:*}" 2>/dev/null || true
  done
  if [ -f "$RUN/netns.made" ]; then
    ip netns delete "$NETNS" 2>/dev/null || true
    rm -f "$RUN/netns.made"
  fi
  mv "$RUN/pids" "$RUN/pids.stopped"
  say "stopped"
}

status_network() {
  local ok=0 name
  for name in $(awk '{print $1}' "$RUN/pids" 2>/dev/null); do
    if alive "$(pid_of "$name")"; then echo "running  $name"; else echo "STOPPED  $name"; ok=1; fi
  done
  if core_linked; then echo "linked   core (STP, MSC, BSC, SGSN, HLR)"; else echo "NOT LINKED core"; ok=1; fi
  if in_log bts "Main link established"; then echo "linked   BTS (Abis)"; else echo "waiting  BTS (no transceiver yet?)"; fi
  if [ -f "$RUN/logs/bts1.log" ]; then
    if in_log bts1 "Main link established"; then echo "linked   BTS 1 (Abis)"; else echo "waiting  BTS 1 (no transceiver yet?)"; fi
  fi
  return $ok
}

show_logs() {
  local n=${1:-40} name
  for name in bts $( [ -f "$RUN/logs/bts1.log" ] && echo bts1 ) bsc msc pcu sgsn; do
    echo "----- $RUN/logs/$name.log (last $n lines)"
    tail -n "$n" "$RUN/logs/$name.log" 2>/dev/null || echo "(none)"
  done
}

case "${1:-}" in
  install) need_root install; install_packages ;;
  start) start_network ;;
  stop) stop_network ;;
  status) status_network ;;
  logs) show_logs "${2:-40}" ;;
  *) sed -n '2,19p' "$0"; exit 2 ;;
esac
