// Checks of the packet-data service's live tests on osmo-ggsn (scripts/network/cfg/osmo-ggsn.cfg),
// whichever way the stack reaches it: the context's address and DNS server, and an echo through
// the double of the TCP/IP glue.
#pragma once

#include "cfw_types.h"
#include "pdp_live.h"

namespace gprs_live {

// The active context `cid` of SIM 0 holds an address of the GGSN's pool 10.45.0.0/24 (not the
// GGSN's own) and the GGSN's DNS server as its primary; the address is copied to `address`.
void ExpectGgsnAddressAndDns(UINT8 cid, u8 (&address)[4]);
// An echo request of 56 octets to the GGSN's tun sent by the glue double on `cid`, answered and
// handed back as the downlink event (5022) whole within 20 s of `wait`.
void PingThroughTheGlue(UINT8 cid, const u8 (&address)[4], const pdp_live::WaitUntil& wait);

}  // namespace gprs_live
