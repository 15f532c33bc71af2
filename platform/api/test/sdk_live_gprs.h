// The SDK's packet-data runs over the air on the network on loopback: the real "API" and "CFW"
// tasks above the GPRS stack, the layer-1 stand-in as osmo-bts-trx's transceiver, osmo-pcu,
// osmo-sgsn and osmo-ggsn behind it, with a card of the HLR's subscriber; the application's side
// is sdk_live_app.h's.
#pragma once

#include "api_network.h"
#include "cs_types.h"
#include "rr_live_cell.h"
#include "sim/chip.h"

namespace sdk_live {

constexpr u32 kSeconds = 1000;   // in the waits' milliseconds

// The application's context: APN "internet", no user name or password.
Network_PDP_Context_t Internet();
// The application started, the module powered on and camped on the live cell (a fatal failure
// otherwise).
void StartAndCamp();
// The application's attach, then its context on APN "internet": whether both events came.
bool AttachAndActivate();
// The stack on the live cell with the subscriber's card, `scenario` as the application; `air`
// for a longer run or a lossy air.
sim::RunResult RunOnTheCell(void (*scenario)(), const rr_test::StandInAir& air = {});

}  // namespace sdk_live
